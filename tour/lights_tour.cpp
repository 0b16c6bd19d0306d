// A short story of the phone's lights, told through the lights module on the simulated kernel.
#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "ledmod/lights.h"
#include "platform/loader/module_loader.h"
#include "platform/simkernel/simkernel.h"

namespace {

// Filled by main through hw_module_find; open_light reads it, so it must be found first, and it is
// unloaded only after every device is closed.
loaded_module_t module;

// Prints a message and returns null on failure, so main can test all four lights at once; the
// returned header pointer is used as the lights device, which main later closes through its header
// member.
lights_device_t* open_light(const char* name) {
    device_header_t* device = nullptr;
    if (hw_module_open_device(&module, name, &device) != 0) {
        std::fprintf(stderr, "cannot open light %s\n", name);
        return nullptr;
    }
    return reinterpret_cast<lights_device_t*>(device);
}

// Drops only one trailing newline so a file's value fits in a single table cell, e.g. "255\n"
// becomes "255".
std::string value_of(const char* path) {
    std::string value = simkernel::file_content(path);
    if (!value.empty() && value.back() == '\n') value.pop_back();
    return value;
}

// The simulated kernel's LED files as a table: a column for each LED (the folder under
// /sys/class/leds), a row for each attribute (the file in it), "-" where an LED has no such file.
void show(const char* step) {
    const std::string prefix = "/sys/class/leds/";
    std::vector<std::string> leds, attributes;
    for (const char* path : simkernel::LED_PATHS) {
        // For "/sys/class/leds/A/B", name is "A/B", led is "A" and attribute is "B"; keeping only
        // first appearances makes the column and row order follow LED_PATHS.
        const std::string name = std::string(path).substr(prefix.size());
        const std::string led = name.substr(0, name.find('/'));
        const std::string attribute = name.substr(name.find('/') + 1);
        if (std::find(leds.begin(), leds.end(), led) == leds.end()) leds.push_back(led);
        if (std::find(attributes.begin(), attributes.end(), attribute) == attributes.end()) {
            attributes.push_back(attribute);
        }
    }
    // Existence is checked against the known path list rather than read from the kernel, so a
    // missing LED/attribute pair prints "-".
    const auto has_file = [](const std::string& path) {
        return std::any_of(std::begin(simkernel::LED_PATHS), std::end(simkernel::LED_PATHS),
                           [&](const char* known) { return path == known; });
    };
    // A row: its label, then each cell in a column of its own (the last one unpadded).
    const auto print_row = [](const std::string& label, const std::vector<std::string>& cells) {
        std::printf("    %-12s", label.c_str());
        for (size_t i = 0; i < cells.size(); ++i) {
            // Every cell but the last is padded to 16 characters so the columns line up without
            // trailing spaces.
            std::printf(i + 1 < cells.size() ? " %-16s" : " %s", cells[i].c_str());
        }
        std::printf("\n");
    };
    std::printf("\n  %s\n", step);
    print_row("file", leds);
    for (const std::string& attribute : attributes) {
        std::vector<std::string> values;
        for (const std::string& led : leds) {
            // The rebuilt path must match a LED_PATHS entry character for character for has_file
            // to find it.
            const std::string path = prefix + led + "/" + attribute;
            values.push_back(has_file(path) ? value_of(path.c_str()) : "-");
        }
        print_row(attribute, values);
    }
}

void set(lights_device_t* device, uint32_t color, int32_t flash_mode) {
    // Colour, then flash mode, with the three remaining fields zero; the result of set_state is
    // not checked.
    const light_settings_t settings{color, flash_mode, 0, 0, 0};
    device->set_state(device, &settings);
}

}  // namespace

int main(int argc, char** argv) {
    // Wrong arguments exit with 2, while load or open failures exit with 1.
    if (argc != 3) {
        std::fprintf(stderr, "usage: lights_tour HW_DIR BOARD\n");
        return 2;
    }
    // The simulated kernel is booted before the module is found and halted only after it is
    // unloaded.
    simkernel::boot();
    // Found the way the platform finds it: by id and board in the installed hw folder.
    if (hw_module_find(argv[1], "lights", argv[2], &module) != 0) {
        std::fprintf(stderr, "cannot load the lights module: %s\n", hw_module_last_error());
        return 1;
    }
    std::printf("== Lights: module \"%s\" (%s), version %u.%u\n", module.info->id, module.info->name,
                module.info->version_major, module.info->version_minor);
    std::printf("  loaded as the platform finds it: %s/lights.%s.so\n", argv[1], argv[2]);

    lights_device_t* backlight = open_light("backlight");
    lights_device_t* buttons = open_light("buttons");
    lights_device_t* battery = open_light("battery");
    lights_device_t* notifications = open_light("notifications");
    if (!backlight || !buttons || !battery || !notifications) return 1;

    set(backlight, 0xFFFFFFFF, 0);
    set(buttons, 0xFFFFFFFF, 0);
    show("1. Screen on: back-light white (0xFFFFFFFF), buttons lit");
    set(backlight, 0xFF606060, 0);
    set(buttons, 0xFF000000, 0);
    show("2. Back-light dimmed to grey 0x606060, buttons off");
    set(battery, 0xFFFF0000, 0);
    show("3. Charger in: battery light red, steady -> amber on");
    set(notifications, 0xFF00FF00, 1);
    show("4. A message arrives: notification green, flashing -> combined pattern (amber blinks, green on)");
    set(battery, 0xFF00FF00, 0);
    show("5. Battery full: battery light green -> combined pattern from a green battery");
    set(notifications, 0x00000000, 0);
    show("6. Message read: notification off -> battery green alone");

    // Each device is closed through its own header before the module is unloaded.
    for (lights_device_t* device : {backlight, buttons, battery, notifications}) device->header.close(&device->header);
    hw_module_unload(&module);
    simkernel::halt();
    return 0;
}

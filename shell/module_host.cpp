// module_host HW_DIR BOARD COMMANDS REPLIES PICTURE_DIR: the process of the shell's simulated platform
// that holds the hardware modules. It boots the simulated kernel, loads the installed lights and copybit
// modules by id and board through the platform's loader, prints "ready ROOT" (ROOT: the simulated
// kernel's tree) and then keeps them open for the whole session, as the platform's processes do.
// Commands arrive a line at a time on the fifo COMMANDS; each reply is written to the fifo REPLIES,
// which is closed after it.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "blitmod/copybit.h"
#include "blitmod/tests/picture.h"
#include "drawing.h"
#include "ledmod/lights.h"
#include "platform/loader/module_loader.h"
#include "platform/simkernel/simkernel.h"

namespace {

// Printed by run, with status 0, for an empty command, help or --help.
constexpr const char* HELP =
    "hw light NAME COLOR [FLASH ON_MS OFF_MS [BRIGHTNESS]]\n"
    "    set the state of light NAME (backlight, buttons, battery, notifications, attention), opened on\n"
    "    first use: COLOR 0xAARRGGBB; FLASH none, timed or hardware; BRIGHTNESS user or sensor\n"
    "hw leds\n"
    "    every LED file as the simulated kernel holds it (also under $ORVANE_LEDS)\n"
    "hw param NAME VALUE\n"
    "    set a parameter of the blit device: rotation (0, 90, 180, 270), alpha (0-255), transform (0-7),\n"
    "    dither, blur, premultiplied (1 or 0)\n"
    "hw stretch SRC_W SRC_H DST_W DST_H [L,T,R,B ...]\n"
    "    stretch a test picture onto the whole destination through the clip rectangles given (default:\n"
    "    the whole destination); prints the requests, writes the pictures as PNG files and shows them\n"
    "hw blit SRC_W SRC_H DST_W DST_H\n"
    "    the same through blit: the whole picture onto the whole destination\n";

// State kept for the whole session: both loaded modules, each light device under the name it was
// opened by, the one blit device once opened, the folder for pictures, and a counter for drawing
// names.
struct host_t {
    loaded_module_t lights{};
    loaded_module_t copybit{};
    // An entry stays only for a device that opened; a failed open erases the entry it created.
    std::map<std::string, lights_device_t*> lights_open;
    blit_device_t* blit = nullptr;
    std::string picture_dir;
    // Incremented before use, so the first drawing is drawing-1.
    int drawings = 0;
};

// Parses as strtol does with base 0, so decimal, 0x hexadecimal and leading-0 octal are all
// accepted; it fails on empty text, on trailing characters and on overflow. For example,
// 0xFF00FF00 gives 4278255360, and 12abc fails.
bool number(const std::string& word, long* value) {
    char* end = nullptr;
    // Cleared first, because strtol sets errno only on overflow and an earlier value would
    // otherwise fail the parse.
    errno = 0;
    *value = std::strtol(word.c_str(), &end, 0);
    // The empty check is needed because, for empty text, strtol leaves end on the terminator and
    // returns 0.
    return !word.empty() && *end == '\0' && errno == 0;
}

// Parses the colour, then the optional flash and brightness, opens the light on first use, and
// calls set_state. It returns 1 on a usage error, a failed open or a non-zero set_state result.
int light(host_t& host, FILE* out, const std::vector<std::string>& words) {
    long color = 0, on = 0, off = 0;
    if (words.size() < 3 || !number(words[2], &color)) return std::fprintf(out, "usage: hw light NAME COLOR ...\n"), 1;
    // The words map to the numeric modes placed in the settings.
    const std::map<std::string, int32_t> flash_modes{{"none", 0}, {"timed", 1}, {"hardware", 2}};
    const std::map<std::string, int32_t> brightness_modes{{"user", 0}, {"sensor", 1}};
    // All fields but the colour start at 0, which the maps give as flash none and user brightness.
    light_settings_t settings{static_cast<uint32_t>(color), 0, 0, 0, 0};
    if (words.size() >= 6) {
        if (flash_modes.count(words[3]) == 0 || !number(words[4], &on) || !number(words[5], &off)) {
            return std::fprintf(out, "hw light: FLASH is none, timed or hardware, then ON_MS OFF_MS\n"), 1;
        }
        settings.flash_mode = flash_modes.at(words[3]);
        settings.flash_on_ms = static_cast<int32_t>(on);
        settings.flash_off_ms = static_cast<int32_t>(off);
    }
    if (words.size() >= 7) {
        if (brightness_modes.count(words[6]) == 0)
            return std::fprintf(out, "hw light: BRIGHTNESS is user or sensor\n"), 1;
        settings.brightness_mode = brightness_modes.at(words[6]);
    }
    // A reference into the map: operator[] inserts a null entry for a new name, which the open
    // below fills, or which is erased on failure so the next attempt opens again.
    lights_device_t*& device = host.lights_open[words[1]];
    if (device == nullptr) {
        device_header_t* header = nullptr;
        // The light's name is the device id passed to the lights module.
        const int opened = hw_module_open_device(&host.lights, words[1].c_str(), &header);
        if (opened != 0) {
            host.lights_open.erase(words[1]);
            // The open result is a negated errno, so strerror takes its negation.
            return std::fprintf(out, "open \"%s\": %d (%s)\n", words[1].c_str(), opened, std::strerror(-opened)), 1;
        }
        device = reinterpret_cast<lights_device_t*>(header);
        std::fprintf(out, "opened light \"%s\"\n", words[1].c_str());
    }
    const int32_t result = device->set_state(device, &settings);
    std::fprintf(out, "%s: set_state(color 0x%08lX, flash %d %d/%d ms, brightness %d) = %d\n", words[1].c_str(), color,
                 settings.flash_mode, settings.flash_on_ms, settings.flash_off_ms, settings.brightness_mode, result);
    // Any non-zero result becomes 1, the status main prints after the command's output.
    return result == 0 ? 0 : 1;
}

// Prints each LED path beside its content, with one trailing newline removed so each value fits on
// its line.
int leds(FILE* out) {
    for (const char* path : simkernel::LED_PATHS) {
        std::string value = simkernel::file_content(path);
        if (!value.empty() && value.back() == '\n') value.pop_back();
        std::fprintf(out, "%-42s %s\n", path, value.c_str());
    }
    return 0;
}

// Opens the blit device once and keeps it; later calls return at once, so only the first param,
// stretch or blit command prints the opened line.
bool open_blit(host_t& host, FILE* out) {
    if (host.blit != nullptr) return true;
    device_header_t* header = nullptr;
    const int opened = hw_module_open_device(&host.copybit, "copybit", &header);
    if (opened != 0) {
        std::fprintf(out, "open the blit device: %d\n", opened);
        return false;
    }
    host.blit = reinterpret_cast<blit_device_t*>(header);
    std::fprintf(out, "opened the blit device on /dev/graphics/fb0\n");
    return true;
}

// Needs exactly NAME VALUE. After the call, it prints the device's alpha and flags, so each
// parameter's effect on them is visible.
int param(host_t& host, FILE* out, const std::vector<std::string>& words) {
    const std::map<std::string, int32_t> names{
        {"rotation", COPYBIT_ROTATION_DEG}, {"alpha", COPYBIT_PLANE_ALPHA}, {"dither", COPYBIT_DITHER},
        {"transform", COPYBIT_TRANSFORM},   {"blur", COPYBIT_BLUR},         {"premultiplied", COPYBIT_PREMULTIPLIED}};
    long value = 0;
    if (words.size() != 3 || names.count(words[1]) == 0 || !number(words[2], &value)) {
        return std::fprintf(out, "usage: hw param rotation|alpha|transform|dither|blur|premultiplied VALUE\n"), 1;
    }
    // The usage check comes first, so a malformed command never opens the device.
    if (!open_blit(host, out)) return 1;
    const int32_t result = host.blit->set_parameter(host.blit, names.at(words[1]), static_cast<int32_t>(value));
    std::fprintf(out, "set_parameter(%s, %ld) = %d; alpha %u, flags 0x%x\n", words[1].c_str(), value, result,
                 host.blit->alpha, host.blit->flags);
    return result == 0 ? 0 : 1;
}

// Shared by stretch and blit. With whole_image (blit), words after the sizes are ignored; with
// stretch, each is read as a clip rectangle.
int draw(host_t& host, FILE* out, const std::vector<std::string>& words, bool whole_image, bool inline_pictures) {
    long size[4];
    for (size_t i = 0; i < 4; ++i) {
        // The size check sits inside the loop but short-circuits, so a missing size is never read;
        // each size must be 1 to 4096.
        if (words.size() < 5 || !number(words[i + 1], &size[i]) || size[i] <= 0 || size[i] > 4096) {
            return std::fprintf(out, "usage: hw %s SRC_W SRC_H DST_W DST_H%s (sizes 1 to 4096)\n", words[0].c_str(),
                                whole_image ? "" : " [L,T,R,B ...]"),
                   1;
        }
    }
    // Pre-incremented, so names run drawing-1, drawing-2 and so on through the session, and
    // earlier PNG files keep their names.
    drawing_t drawing{"drawing-" + std::to_string(++host.drawings),
                      static_cast<uint32_t>(size[0]),
                      static_cast<uint32_t>(size[1]),
                      // A source without alpha of its own, so that plane alpha applies.
                      FORMAT_RGBX_8888,
                      static_cast<uint32_t>(size[2]),
                      static_cast<uint32_t>(size[3]),
                      {0, 0, static_cast<int32_t>(size[2]), static_cast<int32_t>(size[3])},
                      {},
                      true};
    for (size_t i = 5; i < words.size() && !whole_image; ++i) {
        blit_rect_t clip;
        // All four integers must match; for example, 0,0,64,48 gives l 0, t 0, r 64, b 48, while
        // 0,0,64 fails the command.
        if (std::sscanf(words[i].c_str(), "%d,%d,%d,%d", &clip.l, &clip.t, &clip.r, &clip.b) != 4) {
            return std::fprintf(out, "hw %s: a clip rectangle is L,T,R,B\n", words[0].c_str()), 1;
        }
        drawing.clips.push_back(clip);
    }
    // With no clip given, the destination rectangle is the one clip, which is always the case for
    // blit.
    if (drawing.clips.empty()) drawing.clips.push_back(drawing.dst_rect);
    // Opened only after every word has parsed.
    if (!open_blit(host, out)) return 1;
    const int result = draw_and_show(out, host.blit, drawing, host.picture_dir, inline_pictures);
    return result == 0 ? 0 : 1;
}

// A leading --inline turns on inline pictures and is removed before dispatch. The returned status
// is what main writes after the output: 0 on success, 1 on failure, 2 for an unknown command.
int run(host_t& host, FILE* out, std::vector<std::string> words) {
    bool inline_pictures = false;
    if (!words.empty() && words[0] == "--inline") {
        inline_pictures = true;
        words.erase(words.begin());
    }
    if (words.empty() || words[0] == "help" || words[0] == "--help") return std::fputs(HELP, out), 0;
    if (words[0] == "light") return light(host, out, words);
    if (words[0] == "leds") return leds(out);
    if (words[0] == "param") return param(host, out, words);
    // stretch and blit differ only in whole_image.
    if (words[0] == "stretch" || words[0] == "blit") return draw(host, out, words, words[0] == "blit", inline_pictures);
    std::fprintf(out, "hw: unknown command \"%s\" (hw --help lists them)\n", words[0].c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: module_host HW_DIR BOARD COMMANDS REPLIES PICTURE_DIR\n");
        return 2;
    }
    host_t host;
    host.picture_dir = argv[5];
    // The simulated kernel is booted before either module is loaded, and it is halted only on
    // quit.
    simkernel::boot();
    // Any module that cannot be found stops startup with status 1 and the loader's last error,
    // before ready is printed.
    for (auto [id, module] : {std::pair{"lights", &host.lights}, std::pair{"copybit", &host.copybit}}) {
        if (const int result = hw_module_find(argv[1], id, argv[2], module); result != 0) {
            std::fprintf(stderr, "module_host: %s (%d)\n", hw_module_last_error(), result);
            return 1;
        }
    }
    std::printf("ready %s\n", simkernel::root().c_str());
    // Flushed because stdout may be a pipe, where ready would otherwise wait in the buffer while
    // its reader waits for it.
    std::fflush(stdout);
    // A writer that closes the command fifo ends one stream of commands; the next one opens it again.
    for (;;) {
        // Opening a fifo for reading blocks until a writer opens it.
        FILE* commands = std::fopen(argv[3], "r");
        if (commands == nullptr) return 1;
        char line[4096];
        while (std::fgets(line, sizeof(line), commands) != nullptr) {
            std::istringstream split(line);
            std::vector<std::string> words;
            // Splitting on whitespace drops the newline and any empty words.
            for (std::string word; split >> word;) words.push_back(word);
            // quit closes every open light and the blit device, unloads both modules and halts the
            // kernel, in that order, and writes no reply.
            if (!words.empty() && words[0] == "quit") {
                for (auto& [name, device] : host.lights_open) device->header.close(&device->header);
                if (host.blit != nullptr) host.blit->header.close(&host.blit->header);
                hw_module_unload(&host.lights);
                hw_module_unload(&host.copybit);
                simkernel::halt();
                return 0;
            }
            // The reply fifo is opened for each command, so its reader sees end of file once the
            // reply is closed; if it cannot be opened, the command is skipped without running.
            FILE* out = std::fopen(argv[4], "w");
            if (out == nullptr) continue;
            const int status = run(host, out, words);
            // The status line always ends a reply.
            std::fprintf(out, "status %d\n", status);
            std::fclose(out);
        }
        std::fclose(commands);
    }
}

// The "lights" hardware module: its record, devices by light name, the file writer and back-lights.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <orvane/log.h>

#include "lights.h"

const char* const LCD_BACKLIGHT_FILE = "/sys/class/leds/lcd-backlight/brightness";
const char* const BUTTON_FILE = "/sys/class/leds/button-backlight/brightness";
const char* const AMBER_LED_FILE = "/sys/class/leds/amber/brightness";
const char* const GREEN_LED_FILE = "/sys/class/leds/green/brightness";
const char* const AMBER_BLINK_FILE = "/sys/class/leds/amber/blink";
const char* const GREEN_BLINK_FILE = "/sys/class/leds/green/blink";

pthread_mutex_t lights_mutex;
light_settings_t battery_state;
light_settings_t notification_state;

namespace {

pthread_once_t lights_once = PTHREAD_ONCE_INIT;
int lock_created = 0;  // pthread_mutex_init's result, once it has run
int32_t open_failure_logged = 0;

void create_lock() { lock_created = pthread_mutex_init(&lights_mutex, nullptr); }

// The weights add up to 256, so the result stays within 0..255.
int32_t brightness_from_color(uint32_t color) {
    const color_channels_t c = color_channels(color);
    return static_cast<int32_t>((77 * c.red + 150 * c.green + 29 * c.blue) >> 8);
}

int32_t set_backlight_state(lights_device_t*, const light_settings_t* settings) {
    if (settings == nullptr) return -EINVAL;
    const int32_t brightness = brightness_from_color(settings->color);
    pthread_mutex_lock(&lights_mutex);
    const int result = write_int(LCD_BACKLIGHT_FILE, brightness);
    pthread_mutex_unlock(&lights_mutex);
    return result;
}

int32_t set_buttons_state(lights_device_t*, const light_settings_t* settings) {
    if (settings == nullptr) return -EINVAL;
    const int32_t value = is_lit(settings) ? 255 : 0;
    pthread_mutex_lock(&lights_mutex);
    write_int(BUTTON_FILE, value);
    pthread_mutex_unlock(&lights_mutex);
    // 0 whatever the write gave: callers rely on the buttons light never reporting a failure.
    return 0;
}

int32_t set_attention_state(lights_device_t*, const light_settings_t*) { return 0; }

int32_t lights_device_close(device_header_t* device) {
    std::free(device);
    return 0;
}

struct light_entry_t {
    const char* name;
    int32_t (*set_state)(lights_device_t*, const light_settings_t*);
};

constexpr light_entry_t LIGHTS[] = {
    {"backlight", set_backlight_state},
    {"buttons", set_buttons_state},
    {"battery", set_battery_state},
    {"attention", set_attention_state},
    {"notifications", set_notifications_state},
};

int32_t lights_module_open(const module_info_t* module, const char* name, device_header_t** device) {
    if (name == nullptr || device == nullptr) return -EINVAL;
    const light_entry_t* light = nullptr;
    for (const light_entry_t& entry : LIGHTS) {
        if (std::strcmp(entry.name, name) == 0) {
            light = &entry;
            break;
        }
    }
    if (light == nullptr) return -EINVAL;

    init_globals();

    auto* record = static_cast<lights_device_t*>(std::calloc(1, sizeof(lights_device_t)));
    if (record == nullptr) return -ENOMEM;
    record->header.tag = HW_DEVICE_TAG;
    record->header.module = module;
    record->header.close = lights_device_close;
    record->set_state = light->set_state;
    *device = &record->header;
    return 0;
}

const module_methods_t lights_module_methods = {lights_module_open};

}  // namespace

// One field of the record a line.
// clang-format off
HW_MODULE_EXPORT const module_info_t HMI = {
    HW_MODULE_TAG,
    2,
    0,
    LIGHTS_TAG,
    "Quennel lights module",
    "Orvane device-support team",
    &lights_module_methods,
    nullptr,
    {},
};
// clang-format on

// Exported, so callers may run it as often as they like: the lock is created once, never again while a
// thread may hold it or wait on it.
int init_globals() {
    pthread_once(&lights_once, create_lock);
    return lock_created;
}

int write_int(const char* path, int32_t value) {
    const int fd = open(path, O_RDWR | O_CLOEXEC);  // never inherited by a program the host starts
    if (fd < 0) {
        const int error = errno;
        if (open_failure_logged == 0) {
            __orvane_log_print(LIGHTS_LOG_ERROR, LIGHTS_TAG, "write_int failed to open %s\n", path);
            open_failure_logged = 1;
        }
        return -error;
    }
    char text[20];
    const int length = std::snprintf(text, sizeof(text), "%d\n", value);
    const ssize_t written = write(fd, text, static_cast<size_t>(length));
    const int error = errno;
    close(fd);
    return written == -1 ? -error : 0;
}

// Records and module-wide state of the lights module, shared by its back-light and indicator code.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <cstdint>

#include "hwmodule/hwmodule.h"

struct light_settings_t {
    uint32_t color;  // 0xAARRGGBB; the alpha byte is never looked at
    int32_t flash_mode;
    int32_t flash_on_ms;
    int32_t flash_off_ms;
    int32_t brightness_mode;
};
static_assert(sizeof(light_settings_t) == 20);
static_assert(offsetof(light_settings_t, flash_mode) == 4);
static_assert(offsetof(light_settings_t, brightness_mode) == 16);

struct lights_device_t {
    device_header_t header;
    int32_t (*set_state)(lights_device_t* device, const light_settings_t* settings);
};
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(lights_device_t) == 68);
static_assert(offsetof(lights_device_t, set_state) == 64);
#endif

constexpr const char* LIGHTS_TAG = "lights";  // the module id, as every message's log tag
constexpr int LIGHTS_LOG_ERROR = 6;
constexpr uint32_t COLOR_RGB_MASK = 0x00FFFFFF;

// The flash modes a caller may ask for; the indicator shows every mode but FLASH_NONE as a blink.
constexpr int32_t FLASH_NONE = 0;
constexpr int32_t FLASH_TIMED = 1;
constexpr int32_t FLASH_HARDWARE = 2;
inline bool is_flash_mode(int32_t mode) { return mode == FLASH_NONE || mode == FLASH_TIMED || mode == FLASH_HARDWARE; }

// The red, green and blue bytes of a 0xAARRGGBB colour.
struct color_channels_t {
    uint32_t red, green, blue;
};
inline color_channels_t color_channels(uint32_t color) {
    return {(color >> 16) & 0xFF, (color >> 8) & 0xFF, color & 0xFF};
}

HW_MODULE_EXPORT const char* const LCD_BACKLIGHT_FILE;
HW_MODULE_EXPORT const char* const BUTTON_FILE;
HW_MODULE_EXPORT const char* const AMBER_LED_FILE;
HW_MODULE_EXPORT const char* const GREEN_LED_FILE;
HW_MODULE_EXPORT const char* const AMBER_BLINK_FILE;
HW_MODULE_EXPORT const char* const GREEN_BLINK_FILE;

HW_MODULE_EXPORT int init_globals();

extern pthread_mutex_t lights_mutex;
extern light_settings_t battery_state;
extern light_settings_t notification_state;

inline bool is_lit(const light_settings_t* state) { return (state->color & COLOR_RGB_MASK) != 0; }

// Writes `value` as decimal text to `path`; 0 or a negated errno. Call with lights_mutex held.
int write_int(const char* path, int32_t value);

int32_t set_battery_state(lights_device_t* device, const light_settings_t* settings);
int32_t set_notifications_state(lights_device_t* device, const light_settings_t* settings);

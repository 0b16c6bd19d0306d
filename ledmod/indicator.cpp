// The two-colour indicator LED shared by the battery and notifications lights.
#include <cerrno>

#include <orvane/log.h>

#include "lights.h"

namespace {

// Drives the one two-colour LED from the saved battery and notification settings. Setting either
// light stores its settings under the lights mutex and then recomputes what the LED shows. If the
// battery is not lit, the notification settings are shown; if only the battery is lit, the battery
// settings are shown; if both are lit, a fixed pattern from the battery colour is shown. Colours
// map to a selector with amber as bit 0 and green as bit 1.
enum led_selector_t : unsigned { LED_NONE = 0, LED_AMBER = 1, LED_GREEN = 2, LED_BOTH = 3 };

// Which light's settings the indicator shows: an amber blink differs between the two.
enum indicator_light_t { BATTERY_LIGHT, NOTIFICATIONS_LIGHT };

// Any blue wins and selects green alone; otherwise green adds 2 and red adds 1. For example, red
// and green both set give 3 (LED_BOTH), and none of the three gives LED_NONE.
led_selector_t color_to_led(uint32_t color) {
    const color_channels_t c = color_channels(color);
    if (c.blue != 0) return LED_GREEN;
    const unsigned selector = (c.green != 0 ? 2u : 0u) + (c.red != 0 ? 1u : 0u);
    return static_cast<led_selector_t>(selector);
}

void show_steady(led_selector_t leds) {
    write_int(AMBER_LED_FILE, (leds & LED_AMBER) != 0 ? 1 : 0);
    write_int(GREEN_LED_FILE, (leds & LED_GREEN) != 0 ? 1 : 0);
}

// For a single LED, the other LED's steady file is cleared. Amber blinks with value 4 for the
// battery and 1 for notifications.
void show_flashing(led_selector_t leds, indicator_light_t light) {
    switch (leds) {
        case LED_NONE:
            write_int(AMBER_BLINK_FILE, 0);
            write_int(GREEN_BLINK_FILE, 0);
            break;
        case LED_AMBER:
            write_int(AMBER_BLINK_FILE, light == BATTERY_LIGHT ? 4 : 1);
            write_int(GREEN_LED_FILE, 0);
            break;
        case LED_GREEN:
            write_int(GREEN_BLINK_FILE, 1);
            write_int(AMBER_LED_FILE, 0);
            break;
        case LED_BOTH:
            write_int(AMBER_BLINK_FILE, 1);
            write_int(GREEN_BLINK_FILE, 1);
            break;
    }
}

void set_led_state(const light_settings_t* state, indicator_light_t light) {
    // An unknown mode is logged and leaves the LED as it was.
    if (!is_flash_mode(state->flash_mode)) {
        __orvane_log_print(LIGHTS_LOG_ERROR, LIGHTS_TAG, "set_led_state: unknown mode, colorRGB=0x%08X flashMode=%d\n",
                           state->color & COLOR_RGB_MASK, state->flash_mode);
        return;
    }
    const led_selector_t leds = color_to_led(state->color);
    if (state->flash_mode == FLASH_NONE) {
        show_steady(leds);
    } else {
        show_flashing(leds, light);
    }
}

// Both lit: a fixed pattern taken from the battery colour alone.
void show_combined() {
    const led_selector_t battery = color_to_led(battery_state.color);
    // Writes 1 when the battery colour selects green, 4 for any other selector.
    write_int(AMBER_BLINK_FILE, battery == LED_GREEN ? 1 : 4);
    write_int(GREEN_LED_FILE, 1);
}

void set_led_state_dual() {
    if (!is_lit(&battery_state)) {
        set_led_state(&notification_state, NOTIFICATIONS_LIGHT);
    } else if (!is_lit(&notification_state)) {
        set_led_state(&battery_state, BATTERY_LIGHT);
    } else {
        show_combined();
    }
}

int32_t save_and_show(light_settings_t* slot, const light_settings_t* settings) {
    // A null pointer is rejected before locking, so neither saved state changes.
    if (settings == nullptr) return -EINVAL;
    pthread_mutex_lock(&lights_mutex);
    *slot = *settings;
    // Runs under the same lock, so both saved states are read together.
    set_led_state_dual();
    pthread_mutex_unlock(&lights_mutex);
    return 0;
}

}  // namespace

int32_t set_battery_state(lights_device_t*, const light_settings_t* settings) {
    return save_and_show(&battery_state, settings);
}

int32_t set_notifications_state(lights_device_t*, const light_settings_t* settings) {
    return save_and_show(&notification_state, settings);
}

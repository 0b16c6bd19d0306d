// The lights module as the platform loads it, with helpers for light settings and the LED files.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "ledmod/lights.h"
#include "platform/testsupport/module_fixture.h"

class LightsTest : public ModuleTest {
protected:
    LightsTest() : ModuleTest(LEDMOD_PATH, "lights") {}

    lights_device_t* open_light(const char* name) {
        device_header_t* device = nullptr;
        EXPECT_EQ(open_module_device(name, &device), 0) << name;
        return reinterpret_cast<lights_device_t*>(device);
    }

    int set(const char* name, uint32_t color, int32_t flash_mode = 0) {
        lights_device_t* device = open_light(name);
        const light_settings_t settings{color, flash_mode, 0, 0, 0};
        return device->set_state(device, &settings);
    }

    // Waits, five seconds at the most, until a write the kernel holds is waiting.
    static bool wait_for_held_write() {
        for (int waited = 0; waited < 5000; ++waited) {
            if (simkernel::writes_waiting() != 0) return true;
            usleep(1000);
        }
        return false;
    }

    static std::string short_name(const std::string& path) {
        const std::string prefix = "/sys/class/leds/";
        return path.rfind(prefix, 0) == 0 ? path.substr(prefix.size()) : path;
    }

    // Writes since the last clear, as "amber/brightness=1".
    static std::vector<std::string> led_writes() {
        std::vector<std::string> out;
        for (const std::string& write : simkernel::writes()) out.push_back(short_name(write));
        simkernel::clear_events();
        return out;
    }
};

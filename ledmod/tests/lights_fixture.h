// Loads the lights module through the platform loader on a freshly booted simulated kernel.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ledmod/lights.h"
#include "platform/loader/module_loader.h"
#include "platform/log/log_capture.h"
#include "platform/simkernel/simkernel.h"

class LightsTest : public ::testing::Test {
protected:
    void SetUp() override {
        simkernel::boot();
        orvane_log::start_capture();
        ASSERT_EQ(hw_module_load(LEDMOD_PATH, "lights", &module_), 0) << hw_module_last_error();
    }

    void TearDown() override {
        for (device_header_t* device : devices_) device->close(device);
        hw_module_unload(&module_);
        orvane_log::stop_capture();
        simkernel::halt();
    }

    lights_device_t* open_light(const char* name) {
        device_header_t* device = nullptr;
        EXPECT_EQ(hw_module_open_device(&module_, name, &device), 0) << name;
        if (device != nullptr) devices_.push_back(device);
        return reinterpret_cast<lights_device_t*>(device);
    }

    int set(const char* name, uint32_t color, int32_t flash_mode = 0) {
        lights_device_t* device = open_light(name);
        const light_settings_t settings{color, flash_mode, 0, 0, 0};
        return device->set_state(device, &settings);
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

    loaded_module_t module_{};
    std::vector<device_header_t*> devices_;
};

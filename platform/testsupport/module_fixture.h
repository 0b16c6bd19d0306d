// A hardware module loaded through the platform loader, as the platform loads it, on a freshly booted
// simulated kernel with the log captured. Devices a test opens through it are closed when it ends.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "platform/loader/module_loader.h"
#include "platform/log/log_capture.h"
#include "platform/simkernel/simkernel.h"

class ModuleTest : public ::testing::Test {
protected:
    ModuleTest(const char* path, const char* id) : path_(path), id_(id) {}

    void SetUp() override {
        simkernel::boot();
        orvane_log::start_capture();
        ASSERT_EQ(hw_module_load(path_, id_, &module_), 0) << hw_module_last_error();
    }

    void TearDown() override {
        for (device_header_t* device : devices_) device->close(device);
        hw_module_unload(&module_);
        orvane_log::stop_capture();
        simkernel::halt();
    }

    // The module's own open; a device it opens is closed at the end of the test.
    int open_module_device(const char* name, device_header_t** device) {
        const int result = hw_module_open_device(&module_, name, device);
        if (result == 0 && *device != nullptr) devices_.push_back(*device);
        return result;
    }

    loaded_module_t module_{};
    std::vector<device_header_t*> devices_;

private:
    const char* path_;
    const char* id_;
};

// Every allocation the lights module makes, failed once in turn: each call returns its normal result or
// a negative errno, hands out no device on failure, and leaves no block behind.
#include "lights_fixture.h"
#include "platform/testsupport/alloc_sweep.h"

namespace {

constexpr const char* LIGHT_NAMES[] = {"backlight", "buttons", "battery", "notifications", "attention"};

class LightsAllocationTest : public LightsTest {
protected:
    void SetUp() override {
        LightsTest::SetUp();
        alloc_fault::count_only_from({module_.info});
    }
    void TearDown() override {
        alloc_fault::count_only_from({});
        LightsTest::TearDown();
    }
};

TEST_F(LightsAllocationTest, OpenOfEveryLightSurvivesEachFailedAllocation) {
    for (const char* name : LIGHT_NAMES) {
        SCOPED_TRACE(name);
        const uint64_t allocations =
            sweep_allocations([&](uint64_t failing) { open_and_close_once(module_, name, failing); });
        EXPECT_EQ(allocations, 1u) << "the device record is the one allocation of open";
    }
}

TEST_F(LightsAllocationTest, SetStateOfEveryLightSurvivesEachFailedAllocation) {
    const light_settings_t settings{0xFFFF8000, FLASH_HARDWARE, 500, 500, 0};
    for (const char* name : LIGHT_NAMES) {
        SCOPED_TRACE(name);
        lights_device_t* device = open_light(name);
        ASSERT_NE(device, nullptr);
        sweep_allocations([&](uint64_t) {
            const int64_t live_before = alloc_fault::live_blocks();
            const int result = device->set_state(device, &settings);
            EXPECT_TRUE(result == 0 || (result < 0 && result > -4096)) << result;
            EXPECT_EQ(alloc_fault::live_blocks(), live_before);
        });
    }
}

}  // namespace

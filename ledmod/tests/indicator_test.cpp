/*
 * Drives the battery and notifications lights through the fixture and checks which indicator files
 * each request writes, and in what order, from the simulated kernel's event log. Table stories run
 * their earlier requests, clear the log, then compare the writes of one final request. The other
 * tests cover unknown flash modes, saved states outliving a closed device, ignored flash times,
 * failing opens and writes, and concurrent requests under the module-wide lock.
 */
#include <atomic>
#include <map>
#include <thread>

#include "lights_fixture.h"
#include "platform/testsupport/test_table.h"

namespace {

// One set() request; set() always passes zero flash times and brightness mode, so a story varies
// only the light, colour and flash mode.
struct request_t {
    const char* light;
    uint32_t color;
    int32_t flash_mode;
};

// The leading string of each table entry initialises the story_t base. The before requests run
// first and must each return 0. writes lists the final request's writes as led_writes shortens
// them.
struct indicator_case_t : test_table::story_t {
    std::vector<request_t> before;
    request_t request;
    std::vector<std::string> writes;
};

class IndicatorTest : public LightsTest, public ::testing::WithParamInterface<indicator_case_t> {};

TEST_P(IndicatorTest, WritesTheIndicatorFilesInOrder) {
    for (const request_t& r : GetParam().before) EXPECT_EQ(set(r.light, r.color, r.flash_mode), 0);
    // Drops the before requests' events, so only the final request's writes are compared.
    simkernel::clear_events();
    const request_t& r = GetParam().request;
    EXPECT_EQ(set(r.light, r.color, r.flash_mode), 0);
    // Every story expects exactly two writes. For example, a red steady battery followed by a
    // green flashing notification expects amber/blink=4 then green/brightness=1.
    EXPECT_EQ(led_writes(), GetParam().writes);
    EXPECT_TRUE(orvane_log::captured().empty());
}

// clang-format off
const indicator_case_t INDICATOR_CASES[] = {
    {"battery red steady alone", {}, {"battery", 0x00FF0000, 0}, {"amber/brightness=1", "green/brightness=0"}},
    {"battery green steady alone", {}, {"battery", 0x0000FF00, 0}, {"amber/brightness=0", "green/brightness=1"}},
    {"battery red and green steady", {}, {"battery", 0x00FFFF00, 0}, {"amber/brightness=1", "green/brightness=1"}},
    {"blue selects green", {}, {"notifications", 0x000000FF, 0}, {"amber/brightness=0", "green/brightness=1"}},
    {"red and blue select green", {}, {"notifications", 0x00FF00FF, 0}, {"amber/brightness=0", "green/brightness=1"}},
    {"both unlit steady", {}, {"notifications", 0, 0}, {"amber/brightness=0", "green/brightness=0"}},
    {"both unlit flashing", {}, {"notifications", 0, 1}, {"amber/blink=0", "green/blink=0"}},
    {"battery amber flashing", {}, {"battery", 0x00FF0000, 1}, {"amber/blink=4", "green/brightness=0"}},
    {"battery amber flashing mode 2", {}, {"battery", 0x00FF0000, 2}, {"amber/blink=4", "green/brightness=0"}},
    {"notification amber flashing", {}, {"notifications", 0x00FF0000, 1}, {"amber/blink=1", "green/brightness=0"}},
    {"notification green flashing", {}, {"notifications", 0x0000FF00, 2}, {"green/blink=1", "amber/brightness=0"}},
    {"notification both flashing", {}, {"notifications", 0x00FFFF00, 1}, {"amber/blink=1", "green/blink=1"}},
    {"alpha-only battery is unlit", {{"notifications", 0x0000FF00, 0}}, {"battery", 0xFF000000, 0},
     {"amber/brightness=0", "green/brightness=1"}},
    {"notification arrives on amber battery", {{"battery", 0x00FF0000, 0}}, {"notifications", 0x0000FF00, 1},
     {"amber/blink=4", "green/brightness=1"}},
    {"notification arrives on green battery", {{"battery", 0x0000FF00, 0}}, {"notifications", 0x00FF0000, 0},
     {"amber/blink=1", "green/brightness=1"}},
    {"notification cleared shows battery again", {{"battery", 0x00FF0000, 0}, {"notifications", 0x0000FF00, 1}},
     {"notifications", 0, 0}, {"amber/brightness=1", "green/brightness=0"}},
    {"battery cleared hands over to notification", {{"battery", 0x00FF0000, 0}, {"notifications", 0x0000FF00, 0}},
     {"battery", 0, 0}, {"amber/brightness=0", "green/brightness=1"}},
    {"combined pattern ignores battery flash mode", {{"notifications", 0x00FFFFFF, 0}}, {"battery", 0x00FF0000, 3},
     {"amber/blink=4", "green/brightness=1"}},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Stories, IndicatorTest, ::testing::ValuesIn(INDICATOR_CASES));

// Modes 3 and -1 fail is_flash_mode. set() still returns 0 but writes nothing, and one priority-6
// "lights" message prints the colour masked to its RGB bytes: 0x7FABCDEF becomes 0x00ABCDEF.
TEST_F(IndicatorTest, UnknownFlashModeIsLoggedAndWritesNothing) {
    const std::pair<int32_t, const char*> cases[] = {
        {3, "set_led_state: unknown mode, colorRGB=0x00ABCDEF flashMode=3\n"},
        {-1, "set_led_state: unknown mode, colorRGB=0x00ABCDEF flashMode=-1\n"},
    };
    for (const auto& [mode, message] : cases) {
        // Cleared each round, so each mode's message is counted alone.
        orvane_log::clear_captured();
        EXPECT_EQ(set("notifications", 0x7FABCDEF, mode), 0);
        EXPECT_TRUE(led_writes().empty());
        const auto logged = orvane_log::captured();
        ASSERT_EQ(logged.size(), 1u);
        EXPECT_EQ(logged[0].priority, 6);
        EXPECT_EQ(logged[0].tag, "lights");
        EXPECT_EQ(logged[0].text, message);
    }
}

// The battery state set through a now-closed device still combines with the later notification
// request, giving the same writes as the table's amber-battery story.
TEST_F(IndicatorTest, SavedStatesOutliveTheDevicesThatSetThem) {
    lights_device_t* first = open_light("battery");
    const light_settings_t red{0x00FF0000, 0, 0, 0, 0};
    first->set_state(first, &red);
    first->header.close(&first->header);
    // Its close has freed the record, so it is taken out of the fixture's devices_ list as well.
    devices_.erase(std::find(devices_.begin(), devices_.end(), &first->header));
    simkernel::clear_events();

    EXPECT_EQ(set("notifications", 0x0000FF00), 0);
    EXPECT_EQ(led_writes(), (std::vector<std::string>{"amber/blink=4", "green/brightness=1"}));
}

// Timings of 500 and 1500 ms and brightness mode 1 produce the same writes as a timed red battery
// with zero times.
TEST_F(IndicatorTest, FlashTimesMakeNoDifference) {
    lights_device_t* battery = open_light("battery");
    const light_settings_t timed{0x00FF0000, 1, 500, 1500, 1};
    battery->set_state(battery, &timed);
    EXPECT_EQ(led_writes(), (std::vector<std::string>{"amber/blink=4", "green/brightness=0"}));
}

// The failed amber write is still listed by led_writes, and the green file is written afterwards.
TEST_F(IndicatorTest, SecondWriteIsMadeWhenTheFirstFails) {
    simkernel::fail_write("/sys/class/leds/amber/brightness", EIO);
    EXPECT_EQ(set("battery", 0x00FF0000), 0);
    EXPECT_EQ(led_writes(), (std::vector<std::string>{"amber/brightness=1", "green/brightness=0"}));
    EXPECT_EQ(simkernel::file_content("/sys/class/leds/green/brightness"), "0\n");
}

// The failed amber open leaves only the green write recorded, and the failed green write leaves
// that file at "0\n". The blink file of the next request still opens.
TEST_F(IndicatorTest, ReadOnlyAndFailingFilesNeverStopAnUpdate) {
    simkernel::fail_open("/sys/class/leds/amber/brightness", EACCES);
    simkernel::fail_write("/sys/class/leds/green/brightness", EIO);
    EXPECT_EQ(set("battery", 0x00FFFF00), 0);
    EXPECT_EQ(led_writes(), (std::vector<std::string>{"green/brightness=1"}));
    EXPECT_EQ(simkernel::file_content("/sys/class/leds/green/brightness"), "0\n");
    EXPECT_EQ(set("notifications", 0x0000FF00, 1), 0);
    EXPECT_EQ(led_writes(), (std::vector<std::string>{"amber/blink=4", "green/brightness=1"}));
    const auto logged = orvane_log::captured();
    // Only the open failure is logged; the write failure is silent, and every descriptor is
    // closed.
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].text, "write_int failed to open /sys/class/leds/amber/brightness\n");
    EXPECT_EQ(simkernel::open_descriptors(), 0);
}

// Every evaluation writes two files; with the module's lock those two writes (and their opens and
// closes) always reach the kernel from one thread, back to back.
TEST_F(IndicatorTest, ConcurrentRequestsNeverInterleaveTheirWrites) {
    lights_device_t* battery = open_light("battery");
    lights_device_t* notifications = open_light("notifications");
    constexpr int THREADS = 4;
    constexpr int ROUNDS = 150;
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&, t] {
            lights_device_t* device = (t % 2 == 0) ? battery : notifications;
            const uint32_t colors[] = {0, 0x00FF0000, 0x0000FF00, 0x00FFFF00};
            for (int i = 0; i < ROUNDS; ++i) {
                // Colours cycle through off, red, green and both. Flash mode i % 3 is always a
                // known mode, so each request writes its two files and none is dropped from the
                // count.
                const light_settings_t settings{colors[(i + t) % 4], i % 3, 0, 0, 0};
                if (device->set_state(device, &settings) != 0) ++failures;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);

    const auto events = simkernel::events();
    // Two files, each opened, written and closed: six events per request, 4 × 150 × 6 = 3600 in
    // all.
    ASSERT_EQ(events.size(), static_cast<size_t>(THREADS * ROUNDS * 6));
    // Stepping by six holds only if each evaluation's events are contiguous; any interleaving
    // mixes threads within a block.
    for (size_t i = 0; i < events.size(); i += 6) {
        for (size_t j = 1; j < 6; ++j) {
            ASSERT_EQ(events[i + j].thread, events[i].thread) << "evaluation at event " << i << " was interleaved";
        }
        EXPECT_EQ(events[i + 1].kind, simkernel::event_kind::write);
        EXPECT_EQ(events[i + 4].kind, simkernel::event_kind::write);
    }
}

}  // namespace

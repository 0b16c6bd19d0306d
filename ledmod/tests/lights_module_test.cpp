/*
 * Loads the lights library as the platform does and checks it through the simulated kernel's file
 * events and the captured log. Areas covered: its exports and path constants, its module record,
 * and opening a device by name. It checks the back-light's weighted brightness, all-or-nothing
 * buttons and attention doing nothing. It also covers the logging and return values of failed
 * opens and writes, the module-wide lock while a write is held, writing on descriptor 0, null
 * settings, and the platform's lookup of a module by id and board.
 */
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <thread>

#include "lights_fixture.h"
#include "platform/testsupport/elf_symbols.h"
#include "platform/testsupport/module_record.h"
#include "platform/testsupport/temp_folder.h"

namespace {

// lights_mutex and the saved states are extern, but they must not be among the dynamic exports.
TEST_F(LightsTest, ExportsOnlyTheRecordTheLockInitialiserAndThePaths) {
    const std::set<std::string> expected = {"HMI",
                                            "init_globals",
                                            "LCD_BACKLIGHT_FILE",
                                            "BUTTON_FILE",
                                            "AMBER_LED_FILE",
                                            "GREEN_LED_FILE",
                                            "AMBER_BLINK_FILE",
                                            "GREEN_BLINK_FILE"};
    EXPECT_EQ(exported_symbols(LEDMOD_PATH), expected);
}

TEST_F(LightsTest, PathConstantsNameTheLedClassFiles) {
    const std::pair<const char*, const char*> paths[] = {
        {"LCD_BACKLIGHT_FILE", "/sys/class/leds/lcd-backlight/brightness"},
        {"BUTTON_FILE", "/sys/class/leds/button-backlight/brightness"},
        {"AMBER_LED_FILE", "/sys/class/leds/amber/brightness"},
        {"GREEN_LED_FILE", "/sys/class/leds/green/brightness"},
        {"AMBER_BLINK_FILE", "/sys/class/leds/amber/blink"},
        {"GREEN_BLINK_FILE", "/sys/class/leds/green/blink"},
    };
    // dlsym yields the address of the exported pointer, so one dereference reaches the string.
    for (const auto& [symbol, path] : paths) {
        auto* constant = static_cast<const char* const*>(dlsym(module_.library, symbol));
        ASSERT_NE(constant, nullptr) << symbol;
        EXPECT_STREQ(*constant, path) << symbol;
    }
}

TEST_F(LightsTest, ModuleRecordCarriesItsIdentityAndZeroedTail) {
    expect_module_record(module_.info, "lights", "Quennel lights module", 2);
}

// Each open callocs a new record and sets only tag, module, close and set_state, so version and
// every reserved word stay zero.
TEST_F(LightsTest, EveryLightNameOpensAFreshDeviceRecord) {
    for (const char* name : {"backlight", "buttons", "battery", "attention", "notifications"}) {
        lights_device_t* first = open_light(name);
        lights_device_t* second = open_light(name);
        ASSERT_NE(first, nullptr);
        EXPECT_NE(first, second);
        EXPECT_EQ(first->header.tag, HW_DEVICE_TAG);
        EXPECT_EQ(first->header.version, 0u);
        EXPECT_EQ(first->header.module, module_.info);
        EXPECT_NE(first->header.close, nullptr);
        EXPECT_NE(first->set_state, nullptr);
        for (uint32_t word : first->header.reserved) EXPECT_EQ(word, 0u);
    }
}

// Names are compared with strcmp. Case changes, prefixes, the singular "notification", the empty
// string and the module id all fail, and null fails before the search. Each returns -EINVAL before
// *device is written.
TEST_F(LightsTest, UnknownNamesAreRefusedAndTheOutPointerIsLeftAlone) {
    for (const char* name :
         std::initializer_list<const char*>{"Backlight", "BATTERY", "back", "notification", "", "lights", nullptr}) {
        auto* sentinel = reinterpret_cast<device_header_t*>(0x1234);
        device_header_t* device = sentinel;
        EXPECT_EQ(hw_module_open_device(&module_, name, &device), -EINVAL) << (name ? name : "(null)");
        EXPECT_EQ(device, sentinel);
    }
    // A null out pointer is refused even for a valid name.
    EXPECT_EQ(module_.info->methods->open(module_.info, "battery", nullptr), -EINVAL);
}

// lights_device_close hands null to free, which does nothing, and returns 0.
TEST_F(LightsTest, CloseOfNullIsHarmless) {
    lights_device_t* device = open_light("attention");
    EXPECT_EQ(device->header.close(nullptr), 0);
}

struct backlight_case_t {
    uint32_t color;
    const char* written;
};

class BacklightTest : public LightsTest, public ::testing::WithParamInterface<backlight_case_t> {};

TEST_P(BacklightTest, WritesWeightedBrightnessAsDecimalText) {
    EXPECT_EQ(set("backlight", GetParam().color), 0);
    const auto events = simkernel::events();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].kind, simkernel::event_kind::open);
    EXPECT_EQ(events[0].path, "/sys/class/leds/lcd-backlight/brightness");
    // O_LARGEFILE is masked out because the C library may add it to open's flags.
    EXPECT_EQ(events[0].flags & ~O_LARGEFILE, O_RDWR | O_CLOEXEC);
    EXPECT_EQ(events[1].data, GetParam().written);
    EXPECT_EQ(events[2].kind, simkernel::event_kind::close);
    EXPECT_EQ(simkernel::file_content("/sys/class/leds/lcd-backlight/brightness"), GetParam().written);
}

// The weights are 77, 150 and 29 over 256, and alpha is ignored. Red gives 77 × 255 >> 8 = 76,
// green gives 149 and blue gives 28. 0x808080 gives 256 × 128 >> 8 = 128.
INSTANTIATE_TEST_SUITE_P(Colors, BacklightTest,
                         ::testing::Values(backlight_case_t{0x00FFFFFF, "255\n"}, backlight_case_t{0xFFFFFFFF, "255\n"},
                                           backlight_case_t{0xFF000000, "0\n"}, backlight_case_t{0x00FF0000, "76\n"},
                                           backlight_case_t{0x0000FF00, "149\n"}, backlight_case_t{0x000000FF, "28\n"},
                                           backlight_case_t{0x00808080, "128\n"}, backlight_case_t{0x00000000, "0\n"}));

// Any set RGB bit, even the lowest blue one, gives 255; alpha alone gives 0.
TEST_F(LightsTest, ButtonsAreFullyOnOrOff) {
    const std::pair<uint32_t, const char*> cases[] = {
        {0x00000001, "button-backlight/brightness=255"},
        {0xFF000000, "button-backlight/brightness=0"},
        {0x00100000, "button-backlight/brightness=255"},
    };
    for (const auto& [color, expected] : cases) {
        EXPECT_EQ(set("buttons", color), 0);
        EXPECT_EQ(led_writes(), std::vector<std::string>{expected}) << std::hex << color;
    }
}

// set_attention_state returns 0 without taking the lock or opening a file.
TEST_F(LightsTest, AttentionTouchesNothing) {
    EXPECT_EQ(set("attention", 0x00FFFFFF, 1), 0);
    EXPECT_TRUE(simkernel::events().empty());
}

// With both files gone, the back-light returns open's -ENOENT. Once open_failure_logged is 1,
// later open failures are silent, and buttons still returns 0.
TEST_F(LightsTest, OnlyTheFirstOpenFailureOfTheProcessIsLogged) {
    simkernel::remove_file("/sys/class/leds/lcd-backlight/brightness");
    simkernel::remove_file("/sys/class/leds/button-backlight/brightness");

    EXPECT_EQ(set("backlight", 0x00FFFFFF), -ENOENT);
    const auto first = orvane_log::captured();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].priority, 6);
    EXPECT_EQ(first[0].tag, "lights");
    EXPECT_EQ(first[0].text, "write_int failed to open /sys/class/leds/lcd-backlight/brightness\n");

    EXPECT_EQ(set("backlight", 0x00FFFFFF), -ENOENT);
    EXPECT_EQ(set("buttons", 0x00FFFFFF), 0);
    EXPECT_EQ(orvane_log::captured().size(), 1u);
}

// write_int closes the file and returns -errno without logging. Buttons discards that result.
TEST_F(LightsTest, FailedWriteIsReportedByBacklightOnlyAndNeverLogged) {
    simkernel::fail_write("/sys/class/leds/lcd-backlight/brightness", EIO);
    simkernel::fail_write("/sys/class/leds/button-backlight/brightness", EIO);
    EXPECT_EQ(set("backlight", 0x00FFFFFF), -EIO);
    EXPECT_EQ(set("buttons", 0x00FFFFFF), 0);
    EXPECT_TRUE(orvane_log::captured().empty());
    EXPECT_EQ(simkernel::open_descriptors(), 0);
}

struct held_light_case_t {
    const char* name;
    const char* path;         // the first file its request writes
    bool init_globals_again;  // the exported initialiser called again while the write is held
};

void PrintTo(const held_light_case_t& c, std::ostream* os) {
    *os << c.name << (c.init_globals_again ? ", init_globals called again" : "");
}

class HeldWriteTest : public LightsTest, public ::testing::WithParamInterface<held_light_case_t> {};

// Every light writes under the module-wide lock. The kernel holds a light's first write open; while it
// waits, this thread drives every other light. None of their file events may fall between the held
// write's open and its close: they wait for the lock instead. The exported initialiser, called again
// meanwhile, leaves the held lock as it is.
TEST_P(HeldWriteTest, ConcurrentLightsWaitUntilTheHeldFileIsClosed) {
    const held_light_case_t& held = GetParam();
    // Both indicator requests off, so that either one's request starts with the amber file.
    ASSERT_EQ(set("battery", 0), 0);
    ASSERT_EQ(set("notifications", 0), 0);
    simkernel::clear_events();
    simkernel::hold_writes(held.path, 200);
    lights_device_t* light = open_light(held.name);
    std::thread writer([&] {
        const light_settings_t settings{0x00FFFFFF, 0, 0, 0, 0};
        EXPECT_EQ(light->set_state(light, &settings), 0);
    });
    // Polls for up to five seconds for the writer's held write.
    const bool reached = wait_for_held_write();
    // If it never arrives, the other lights are skipped, and the assertion after the join reports
    // the failure.
    if (reached) {
        if (held.init_globals_again) {
            // pthread_once makes this second call skip create_lock, so the held mutex is not
            // reinitialised; it returns the earlier init result, 0.
            auto* init_globals = reinterpret_cast<int (*)()>(dlsym(module_.library, "init_globals"));
            ASSERT_NE(init_globals, nullptr);
            EXPECT_EQ(init_globals(), 0);
        }
        // Each other light is driven from this thread and must block on the lock until the writer
        // closes its file.
        for (const char* other : {"backlight", "buttons", "battery", "notifications"}) {
            if (std::strcmp(other, held.name) != 0) {
                EXPECT_EQ(set(other, 0x00FF0000), 0) << other;
            }
        }
    }
    writer.join();
    ASSERT_TRUE(reached) << "the held write never reached the kernel";

    const auto events = simkernel::events();
    const long writer_thread = events.at(0).thread;
    ASSERT_EQ(events[0].path, held.path);
    ASSERT_EQ(events[0].kind, simkernel::event_kind::open);
    size_t closed = 1;
    while (closed < events.size() && events[closed].kind != simkernel::event_kind::close) ++closed;
    ASSERT_LT(closed, events.size()) << "the held file was never closed";
    for (size_t i = 1; i <= closed; ++i) {
        EXPECT_EQ(events[i].thread, writer_thread)
            << "event " << i << " on " << events[i].path << " fell inside the held write";
    }
    // Events after the close show that the waiting lights did write.
    EXPECT_GT(events.size(), closed + 1) << "the other lights wrote nothing";
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Lights, HeldWriteTest, ::testing::Values(
    held_light_case_t{"backlight", "/sys/class/leds/lcd-backlight/brightness", false},
    held_light_case_t{"buttons", "/sys/class/leds/button-backlight/brightness", false},
    held_light_case_t{"battery", "/sys/class/leds/amber/brightness", false},
    held_light_case_t{"notifications", "/sys/class/leds/amber/brightness", false},
    held_light_case_t{"backlight", "/sys/class/leds/lcd-backlight/brightness", true}));
// clang-format on

// A daemon may run with its standard input closed: the LED file then gets descriptor 0, which is a
// descriptor like any other.
TEST_F(LightsTest, WriteSucceedsOnDescriptorZero) {
    // Descriptor 0 free, as in a daemon started with standard input closed (this test may be one).
    const int saved_stdin = dup(STDIN_FILENO);  // -1 where it was closed already
    // Closes standard input only if dup succeeded; a failed dup means it was already closed.
    if (saved_stdin >= 0) close(STDIN_FILENO);
    ASSERT_EQ(fcntl(STDIN_FILENO, F_GETFD), -1);
    const int result = set("backlight", 0x00FFFFFF);
    // Events are taken before standard input is restored, so the restoring calls cannot mix in.
    const auto events = simkernel::events();
    if (saved_stdin >= 0) {
        dup2(saved_stdin, STDIN_FILENO);
        close(saved_stdin);
    }

    EXPECT_EQ(result, 0);
    EXPECT_EQ(simkernel::file_content("/sys/class/leds/lcd-backlight/brightness"), "255\n");
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().kind, simkernel::event_kind::close);
    EXPECT_EQ(simkernel::open_descriptors(), 0);
}

// Attention is left out because it ignores its settings and returns 0 even for null.
TEST_F(LightsTest, NullSettingsAreRefused) {
    for (const char* name : {"backlight", "buttons", "battery", "notifications"}) {
        lights_device_t* device = open_light(name);
        EXPECT_EQ(device->set_state(device, nullptr), -EINVAL) << name;
    }
    EXPECT_TRUE(simkernel::events().empty());
}

}  // namespace

// The platform finds a module as <id>.<board>.so in its hw folder and takes only a file whose record
// carries that id.
TEST(LightsLookupTest, FoundByIdAndBoardInTheHwFolder) {
    const temp_folder_t folder("orvane-hw");
    ASSERT_FALSE(folder.path().empty());
    // Both names link to the same library. The copybit file's record carries the id "lights", so
    // looking it up by "copybit" must fail with -EINVAL.
    const std::string lights = folder.file("lights.phone1.so");
    const std::string impostor = folder.file("copybit.phone1.so");
    ASSERT_EQ(symlink(LEDMOD_PATH, lights.c_str()), 0);
    ASSERT_EQ(symlink(LEDMOD_PATH, impostor.c_str()), 0);

    struct lookup_t {
        const char* id;
        const char* board;
        int result;
    };
    // phone2 and vibrator have no matching file, which gives -ENOENT.
    const lookup_t lookups[] = {
        {"lights", "phone1", 0},
        {"lights", "phone2", -ENOENT},
        {"copybit", "phone1", -EINVAL},
        {"vibrator", "phone1", -ENOENT},
    };
    for (const lookup_t& lookup : lookups) {
        loaded_module_t module{};
        EXPECT_EQ(hw_module_find(folder.path().c_str(), lookup.id, lookup.board, &module), lookup.result)
            << lookup.id << "." << lookup.board << ": " << hw_module_last_error();
        if (lookup.result == 0) {
            ASSERT_NE(module.info, nullptr);
            EXPECT_STREQ(module.info->id, "lights");
            hw_module_unload(&module);
        } else {
            // A failed lookup leaves module.info null.
            EXPECT_EQ(module.info, nullptr);
        }
    }
}

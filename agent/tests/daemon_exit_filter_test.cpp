// The filter that watches the bus for the Bluetooth daemon's departure, called with the signals a bus
// could send. Only the bus itself can send a NameOwnerChanged signal whose arguments are not three
// strings, and no real bus does: so this filter is called directly, inside a process of its own.
#include <dbus/dbus.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent/agent_state.h"

namespace {

struct owner_change_case_t {
    const char* name;
    const char* sender;
    std::vector<const char*> strings;  // the signal's arguments, all strings
    bool with_number;                  // one more argument, a number, in the third place
    std::string err;
    int released;
};

void PrintTo(const owner_change_case_t& c, std::ostream* os) { *os << c.name; }

class DaemonExitFilterTest : public ::testing::TestWithParam<owner_change_case_t> {};

TEST_P(DaemonExitFilterTest, ReportsTheDaemonLeavingAndNothingElse) {
    const owner_change_case_t& c = GetParam();
    DBusMessage* signal = dbus_message_new_signal("/org/freedesktop/DBus", "org.freedesktop.DBus", "NameOwnerChanged");
    ASSERT_NE(signal, nullptr);
    ASSERT_TRUE(dbus_message_set_sender(signal, c.sender));
    DBusMessageIter arguments;
    dbus_message_iter_init_append(signal, &arguments);
    for (size_t i = 0; i < c.strings.size(); ++i) {
        if (c.with_number && i == 2) {
            const dbus_uint32_t number = 7;
            ASSERT_TRUE(dbus_message_iter_append_basic(&arguments, DBUS_TYPE_UINT32, &number));
        }
        const char* text = c.strings[i];
        ASSERT_TRUE(dbus_message_iter_append_basic(&arguments, DBUS_TYPE_STRING, &text));
    }

    released = 0;
    testing::internal::CaptureStderr();
    const DBusHandlerResult result = daemon_exit_filter(nullptr, signal, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
    EXPECT_EQ(result, DBUS_HANDLER_RESULT_NOT_YET_HANDLED);
    EXPECT_EQ(released, c.released);
    dbus_message_unref(signal);
}

constexpr const char* BUS = "org.freedesktop.DBus";
constexpr const char* INVALID = "Invalid arguments for NameOwnerChanged signal";  // no newline: scripts match it

// clang-format off
INSTANTIATE_TEST_SUITE_P(Signals, DaemonExitFilterTest, ::testing::Values(
    owner_change_case_t{"daemon left", BUS, {"org.kelvo", ":1.4", ""}, false, "Agent has been terminated\n", 1},
    owner_change_case_t{"daemon arrived", BUS, {"org.kelvo", "", ":1.4"}, false, "", 0},
    owner_change_case_t{"another name left", BUS, {"org.example", ":1.4", ""}, false, "", 0},
    owner_change_case_t{"a peer's copy", ":1.9", {"org.kelvo", ":1.4", ""}, false, "", 0},
    owner_change_case_t{"two strings", BUS, {"org.kelvo", ":1.4"}, false, INVALID, 0},
    owner_change_case_t{"no arguments", BUS, {}, false, INVALID, 0},
    owner_change_case_t{"a number among them", BUS, {"org.kelvo", ":1.4", ""}, true, INVALID, 0}));
// clang-format on

}  // namespace

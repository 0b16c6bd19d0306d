/*
 * Registers the agent with a given command line, has the simulated daemon call one of its methods,
 * and compares the daemon's report of the answer with the agent's printed lines. The first table
 * covers how the passkey word becomes each answer, how -r rejects requests, and how calls with the
 * wrong signature or interface fail. The delay tests time the answer and read -d's word as a
 * number. The last test checks that a signal both cuts a wait short and ends the run.
 */
#include <signal.h>

#include <chrono>

#include "agent_fixture.h"
#include "platform/testsupport/test_table.h"

namespace {

// The device path used in every call built by device_call and in the lines the agent prints.
constexpr const char* DEVICE = "/org/kelvo/hci0/dev_00_11_22_33_44_55";
// With -r, the daemon's report must be "error", the method name, and then exactly this text.
constexpr const char* REJECTED = "org.kelvo.Error.Rejected: ";

// One request: the command line, the daemon's call, the answer the daemon reports back, and the
// agent's standard output and standard error.
struct request_case_t : test_table::story_t {
    std::vector<std::string> args;  // agent command line
    std::string call;               // what the daemon is told to call
    std::string answer;             // what the daemon got back
    std::string out;                // what the agent printed
    std::string err;
};

class RequestTest : public AgentTest, public ::testing::WithParamInterface<request_case_t> {};

// Examples from the table: RequestPinCode returns the passkey word unchanged ("0042" stays
// "0042"). RequestPasskey reads the word as a number, so "0042" gives 42, "abc" gives 0, and "
// +123x9" gives 123. "-1" gives 4294967295, and so does any value beyond 32 bits.
TEST_P(RequestTest, AnswersFromTheCommandLine) {
    const request_case_t& c = GetParam();
    start_registered(c.args);
    daemon_->write_line(c.call);
    std::string answer;
    // One line is expected from the daemon within 15 seconds; without it, the case stops here.
    ASSERT_TRUE(daemon_->read_line(&answer, 15000));
    EXPECT_EQ(answer, c.answer);
    agent_->send_signal(SIGTERM);
    EXPECT_EQ(agent_->wait(), 0);
    EXPECT_EQ(agent_->out(), c.out);
    EXPECT_EQ(agent_->err(), c.err);
}

// extra is appended as given, so it needs its own leading space. For example,
// ("RequestConfirmation", " u:5") gives "call RequestConfirmation o:" + DEVICE + " u:5".
std::string device_call(const std::string& method, const std::string& extra = "") {
    return "call " + method + " o:" + DEVICE + extra;
}

// Prefix of the daemon's report when a call matches no handler. It is used for wrong signatures,
// which also print "Invalid arguments" on standard error, and for unknown methods and other
// interfaces, which print nothing.
const std::string UNKNOWN = "org.freedesktop.DBus.Error.UnknownMethod: Method ";

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Requests, RequestTest,
    ::testing::Values(
        request_case_t{"pin code", {"0042"}, device_call("RequestPinCode"), "reply RequestPinCode s:0042",
                       std::string("Pincode request for device ") + DEVICE + "\n", ""},
        request_case_t{"passkey drops leading zeros", {"0042"}, device_call("RequestPasskey"),
                       "reply RequestPasskey u:42", std::string("Passkey request for device ") + DEVICE + "\n", ""},
        request_case_t{"passkey of letters is 0", {"abc"}, device_call("RequestPasskey"), "reply RequestPasskey u:0",
                       std::string("Passkey request for device ") + DEVICE + "\n", ""},
        request_case_t{"pin code of letters", {"abc"}, device_call("RequestPinCode"), "reply RequestPinCode s:abc",
                       std::string("Pincode request for device ") + DEVICE + "\n", ""},
        request_case_t{"passkey stops at the first non-digit", {" +123x9"}, device_call("RequestPasskey"),
                       "reply RequestPasskey u:123", std::string("Passkey request for device ") + DEVICE + "\n", ""},
        request_case_t{"negative passkey wraps as strtoul does", {"--", "-1"}, device_call("RequestPasskey"),
                       "reply RequestPasskey u:4294967295",
                       std::string("Passkey request for device ") + DEVICE + "\n", ""},
        request_case_t{"passkey beyond 32 bits saturates", {"99999999999"}, device_call("RequestPasskey"),
                       "reply RequestPasskey u:4294967295",
                       std::string("Passkey request for device ") + DEVICE + "\n", ""},
        request_case_t{"confirmation of any value", {"1234"}, device_call("RequestConfirmation", " u:999999"),
                       "reply RequestConfirmation",
                       std::string("Confirmation request of 999999 for device ") + DEVICE + "\n", ""},
        request_case_t{"authorize", {"1234"}, device_call("Authorize", " s:0000110a-0000-1000-8000-00805f9b34fb"),
                       "reply Authorize", std::string("Authorizing request for ") + DEVICE + "\n", ""},
        request_case_t{"cancel", {"1234"}, "call Cancel", "reply Cancel", "Request canceled\n", ""},
        request_case_t{"pin code rejected", {"-r", "1234"}, device_call("RequestPinCode"),
                       std::string("error RequestPinCode ") + REJECTED, "", ""},
        request_case_t{"passkey rejected", {"-r", "1234"}, device_call("RequestPasskey"),
                       std::string("error RequestPasskey ") + REJECTED, "", ""},
        request_case_t{"confirmation rejected without waiting", {"-r", "-d", "30", "1234"},
                       device_call("RequestConfirmation", " u:5"),
                       std::string("error RequestConfirmation ") + REJECTED, "", ""},
        request_case_t{"authorize rejected", {"--reject", "1234"}, device_call("Authorize", " s:x"),
                       std::string("error Authorize ") + REJECTED, "", ""},
        request_case_t{"cancel is answered under rejection", {"-r", "1234"}, "call Cancel", "reply Cancel",
                       "Request canceled\n", ""},
        request_case_t{"authorize never waits", {"-d", "30", "1234"}, device_call("Authorize", " s:x"),
                       "reply Authorize", std::string("Authorizing request for ") + DEVICE + "\n", ""},
        request_case_t{"negative delay means no wait", {"-d", "-5", "1234"}, device_call("RequestPinCode"),
                       "reply RequestPinCode s:1234", std::string("Pincode request for device ") + DEVICE + "\n", ""},
        request_case_t{"pin code with a string argument", {"1234"}, "call RequestPinCode s:/x",
                       "error RequestPinCode " + UNKNOWN +
                           "\"RequestPinCode\" with signature \"s\" on interface \"org.kelvo.Agent\" doesn't exist",
                       "", "Invalid arguments for RequestPinCode method"},
        request_case_t{"passkey without arguments", {"1234"}, "call RequestPasskey",
                       "error RequestPasskey " + UNKNOWN +
                           "\"RequestPasskey\" with signature \"\" on interface \"org.kelvo.Agent\" doesn't exist",
                       "", "Invalid arguments for RequestPasskey method"},
        request_case_t{"confirmation without its value", {"1234"}, device_call("RequestConfirmation"),
                       "error RequestConfirmation " + UNKNOWN +
                           "\"RequestConfirmation\" with signature \"o\" on interface \"org.kelvo.Agent\" doesn't "
                           "exist",
                       "", "Invalid arguments for RequestPasskey method"},
        request_case_t{"authorize without its string", {"1234"}, device_call("Authorize"),
                       "error Authorize " + UNKNOWN +
                           "\"Authorize\" with signature \"o\" on interface \"org.kelvo.Agent\" doesn't exist",
                       "", "Invalid arguments for Authorize method"},
        request_case_t{"unknown method", {"1234"}, "call Frobnicate s:x",
                       "error Frobnicate " + UNKNOWN +
                           "\"Frobnicate\" with signature \"s\" on interface \"org.kelvo.Agent\" doesn't exist",
                       "", ""},
        request_case_t{"method of another interface", {"1234"}, "call-on org.kelvo.Other RequestPinCode o:/d",
                       "error RequestPinCode " + UNKNOWN +
                           "\"RequestPinCode\" with signature \"o\" on interface \"org.kelvo.Other\" doesn't exist",
                       "", ""}));
// clang-format on

struct delayed_request_t {
    // The daemon command line to send, and the report of the answer expected after the delay.
    std::string call;
    std::string answer;
    std::string printed;  // the request's own line, before the wait's
};

// Names each case in test output by its call line.
void PrintTo(const delayed_request_t& c, std::ostream* os) { *os << c.call; }

class DelayTest : public AgentTest, public ::testing::WithParamInterface<delayed_request_t> {};

// Every request that honours -d holds its answer back for the delay; Authorize and Cancel never wait.
TEST_P(DelayTest, DelayHoldsTheAnswerBack) {
    const delayed_request_t& c = GetParam();
    start_registered({"-d", "1", "1234"});
    // The clock starts before the call is written, so the measured time covers the whole delay.
    const auto start = std::chrono::steady_clock::now();
    daemon_->write_line(c.call);
    expect_daemon(c.answer);
    const auto waited = std::chrono::steady_clock::now() - start;
    // With -d 1, the answer must take at least 900 ms.
    EXPECT_GE(waited, std::chrono::milliseconds(900));
    agent_->send_signal(SIGTERM);
    EXPECT_EQ(agent_->wait(), 0);
    // The request line comes first, then the wait's line, both before the answer.
    EXPECT_EQ(agent_->out(), c.printed + "Waiting for 1 seconds\n");
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Requests, DelayTest, ::testing::Values(
    delayed_request_t{device_call("RequestPinCode"), "reply RequestPinCode s:1234",
                      std::string("Pincode request for device ") + DEVICE + "\n"},
    delayed_request_t{device_call("RequestPasskey"), "reply RequestPasskey u:1234",
                      std::string("Passkey request for device ") + DEVICE + "\n"},
    delayed_request_t{device_call("RequestConfirmation", " u:999999"), "reply RequestConfirmation",
                      std::string("Confirmation request of 999999 for device ") + DEVICE + "\n"}));
// clang-format on

// -d's word read as service reads its numbers, the same on every ABI: decimal after blanks and a sign,
// up to the first other character, beyond the 32-bit range its nearest end; negative, no wait at all.
struct delay_word_t {
    // The word given to -d.
    const char* word;
    int waits;  // the seconds "Waiting for N seconds" names, or -1: no wait
};

// Shows each case as the -d option it tests, quoted so that leading blanks stay visible.
void PrintTo(const delay_word_t& c, std::ostream* os) { *os << "-d '" << c.word << "'"; }

class DelayWordTest : public AgentTest, public ::testing::WithParamInterface<delay_word_t> {};

TEST_P(DelayWordTest, IsReadAsA32BitNumber) {
    const delay_word_t& c = GetParam();
    start_registered({"-d", c.word, "1234"});
    daemon_->write_line(device_call("RequestPasskey"));
    std::string line;
    // The request line is always printed first, whether or not a wait follows.
    ASSERT_TRUE(agent_->read_line(&line));
    EXPECT_EQ(line, std::string("Passkey request for device ") + DEVICE);
    // Only a positive delay prints the waiting line, so the waiting line appears only when waits
    // is not -1.
    if (c.waits >= 0) {
        ASSERT_TRUE(agent_->read_line(&line));
        EXPECT_EQ(line, "Waiting for " + std::to_string(c.waits) + " seconds");
        agent_->send_signal(SIGINT);  // the wait is cut short, and the answer goes out
    }
    // With the wait cut short, or with no wait at all, the passkey answer still arrives.
    expect_daemon("reply RequestPasskey u:1234");
    agent_->send_signal(SIGTERM);
    EXPECT_EQ(agent_->wait(), 0);
    // Without a wait, the output must hold the request line alone, which proves that no "Waiting"
    // line was printed.
    if (c.waits < 0) {
        EXPECT_EQ(agent_->out(), std::string("Passkey request for device ") + DEVICE + "\n");
    }
}

// Out-of-range words clamp instead of wrapping: "99999999999" and "4294967297" both wait
// 2147483647 seconds, not 1. Negative words such as "-4294967295" give no wait, just as "0" and
// "abc" do.
INSTANTIATE_TEST_SUITE_P(Words, DelayWordTest,
                         ::testing::Values(delay_word_t{"5", 5}, delay_word_t{" +7", 7}, delay_word_t{"12abc", 12},
                                           delay_word_t{"0", -1}, delay_word_t{"abc", -1}, delay_word_t{"-3", -1},
                                           delay_word_t{"99999999999", 2147483647},
                                           delay_word_t{"4294967297", 2147483647}, delay_word_t{"-4294967295", -1},
                                           delay_word_t{"-99999999999999999999", -1}));

// One SIGINT does two things: it cuts the 60-second wait short, and it ends the run after the
// answer, with the usual unregistering.
TEST_F(AgentTest, SignalCutsTheWaitShortAndTheAnswerStillGoesOut) {
    start_registered({"-d", "60", "1234"});
    daemon_->write_line(device_call("RequestPasskey"));
    std::string line;
    // The first line read is the request line; the second must be the wait's line.
    ASSERT_TRUE(agent_->read_line(&line));
    ASSERT_TRUE(agent_->read_line(&line));
    EXPECT_EQ(line, "Waiting for 60 seconds");
    agent_->send_signal(SIGINT);
    expect_daemon("reply RequestPasskey u:1234");
    // The unregister report comes after the answer, so the signal is acted on only once the
    // pending request is answered.
    expect_daemon("method /org/kelvo/hci0 UnregisterAgent o:" + agent_path());
    EXPECT_EQ(agent_->wait(), 0);
}

}  // namespace

/*
 * Runs the agent binary with argument lists from a table, in an environment whose bus address
 * leads nowhere, and checks its exit status, standard output and standard error. Each row gives
 * its case name, the arguments, the status and the exact texts expected. A row whose error is the
 * ANY_DIAGNOSTIC sentinel is checked loosely instead.
 */
#include "agent_fixture.h"
#include "platform/testsupport/test_table.h"

namespace {

// Printed on standard output both for help, with status 0, and for a missing passkey, with status
// 1.
const std::string USAGE =
    "Bluetooth agent ver 4.93\n\n"
    "Usage:\n\tagent [--adapter adapter-path] [--path agent-path] <passkey> [<device>]\n\n";

// Compared by content with each row's err. A match means the wording is not pinned: the test only
// requires that something was printed and that the run stopped before the bus step.
constexpr const char* ANY_DIAGNOSTIC = "<libc's diagnostic>";

// The first value of each row initializes the story_t base. args follow the program name.
struct command_case_t : test_table::story_t {
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
};

class CommandLineTest : public ::testing::TestWithParam<command_case_t> {};

// None of these reach a bus: the address points nowhere, so reaching the connect step would show as
// "Can't get on system bus".
TEST_P(CommandLineTest, ExitsWithTheDocumentedStatusAndText) {
    const command_case_t& c = GetParam();
    const run_result_t result = run_program(agent_command(c.args), {NO_BUS});
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.out, c.out);
    if (c.err == ANY_DIAGNOSTIC) {
        EXPECT_FALSE(result.err.empty());
        EXPECT_EQ(result.err.find("Can't get on system bus"), std::string::npos);
    } else {
        EXPECT_EQ(result.err, c.err);
    }
}

// Used in turn as passkey, device, capability and adapter, and each one is rejected with its own
// message before any bus is tried.
const std::string BAD_UTF8 = "\xC3\x28";

// -p is checked as soon as it is read, so in the "-p x -h" row the bad path wins over help.
INSTANTIATE_TEST_SUITE_P(
    Options, CommandLineTest,
    ::testing::Values(
        command_case_t{"no arguments", {}, 1, USAGE, ""},
        command_case_t{"options but no passkey", {"-r", "-d", "2"}, 1, USAGE, ""},
        command_case_t{"-h", {"-h"}, 0, USAGE, ""},
        command_case_t{"--help after other options", {"-r", "-c", "KeyboardOnly", "--help", "1234"}, 0, USAGE, ""},
        command_case_t{"unique prefix of help", {"--he"}, 0, USAGE, ""},
        command_case_t{"-p without slash before -h", {"-p", "x", "-h"}, 1, "", "Invalid path\n"},
        command_case_t{"-p with a double slash", {"-p", "/a//b", "1234"}, 1, "", "Invalid path\n"},
        command_case_t{"-p with a trailing slash", {"-p", "/a/", "1234"}, 1, "", "Invalid path\n"},
        command_case_t{"-p with a dash", {"--path", "/a-b", "1234"}, 1, "", "Invalid path\n"},
        command_case_t{"second -p invalid", {"-p", "/good", "-p", "bad", "1234"}, 1, "", "Invalid path\n"},
        command_case_t{"unknown option", {"-x", "1234"}, 1, "", ANY_DIAGNOSTIC},
        command_case_t{
            "the English spelling of capabilities", {"--capabilities", "DisplayOnly", "1234"}, 1, "", ANY_DIAGNOSTIC},
        command_case_t{"missing option argument", {"-a"}, 1, "", ANY_DIAGNOSTIC},
        command_case_t{"double dash ends the options", {"--", "1234"}, 1, "", "Can't get on system bus"},
        command_case_t{"passkey not UTF-8", {BAD_UTF8}, 1, "", "Invalid passkey: not valid UTF-8\n"},
        command_case_t{"device not UTF-8", {"1234", BAD_UTF8}, 1, "", "Invalid device: not valid UTF-8\n"},
        command_case_t{
            "capability not UTF-8", {"-c", BAD_UTF8, "1234"}, 1, "", "Invalid capability: not valid UTF-8\n"},
        command_case_t{"adapter not UTF-8", {"-a", BAD_UTF8, "1234"}, 1, "", "Invalid adapter: not valid UTF-8\n"},
        command_case_t{"no system bus", {"1234"}, 1, "", "Can't get on system bus"},
        command_case_t{
            "no system bus in pairing mode", {"1234", "00:11:22:33:44:55"}, 1, "", "Can't get on system bus"}));

}  // namespace

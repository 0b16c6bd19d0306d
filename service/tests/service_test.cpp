/*
 * Runs the service program as a child process and checks its exit status, standard output and
 * standard error against a manager that each fixture test starts with start_manager before the
 * program runs. One table-driven suite covers option parsing and each command's usage errors
 * against one fixed registry. Further tests cover an empty registry, descriptors reported as
 * UTF-16 code units and printed as UTF-8, control characters passed through a pipe but escaped on
 * a terminal, a failed transaction, how the call code is read, and a manager that was stopped.
 */
#include "platform/testsupport/test_table.h"
#include "service_fixture.h"

namespace {

// An environment entry naming a manager location; with it, the program is expected to fail to
// reach a manager, as the test below checks.
constexpr const char* NO_MANAGER = "ORVANE_SERVICE_MANAGER=/nonexistent/orvane-no-manager";

// Whatever the arguments, even -h or none at all, the failure to reach the manager comes first:
// status 20, nothing on stdout and one fixed line on stderr, so usage is never printed.
TEST(ServiceWithoutManager, EndsWithStatus20BeforeReadingItsOptions) {
    for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"-h"}, {"list"}, {"call", "x", "1"}}) {
        std::vector<std::string> command{SERVICE_PATH};
        command.insert(command.end(), args.begin(), args.end());
        const run_result_t result = run_program(command, {NO_MANAGER, PLATFORM_LIBRARIES});
        EXPECT_EQ(result.status, 20);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "service: Unable to get default service manager!\n");
    }
}

// One row of the command table; as an aggregate with a base, its first initializer builds the
// story_t and the rest fill args, status, out and err in order.
struct command_case_t : test_table::story_t {
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;  // "<libc>" for the option parser's own diagnostic
};

// Fixture and parameter together, so each table row runs in a fresh ServiceTest with its own
// manager.
class CommandTest : public ServiceTest, public ::testing::WithParamInterface<command_case_t> {};

// What the rows pin down: options count only before the command word (-h, -? and an unknown option
// print usage with status 0, and -- ends them), while after it -h is just a service name; usage
// errors exit 10 with usage on stdout; failed calls exit 10 with nothing on stdout.
TEST_P(CommandTest, PrintsAndExitsAsDocumented) {
    // Services in triples of name, descriptor and behaviour: gone is stale, mute's descriptor
    // query fails with -1 and blank has an empty descriptor; the rows' expectations depend on
    // these five and their order.
    start_manager({"alpha", "org.example.IAlpha", "echo", "beta", "org.example.IBeta", "echo", "gone", "x", "stale",
                   "mute", "org.example.IMute", "query-fails:-1", "blank", "", "echo"});
    const command_case_t& c = GetParam();
    const run_result_t result = service(c.args);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.out, c.out);
    // For these rows, only the presence of some message is checked, not its wording.
    if (c.err == "<libc>") {
        EXPECT_NE(result.err, "");
    } else {
        EXPECT_EQ(result.err, c.err);
    }
}

// Rows keep registration order with indices from 0; gone was registered with descriptor x yet
// shows [], like mute and blank.
const std::string LISTING =
    "Found 5 services:\n"
    "0\talpha: [org.example.IAlpha]\n"
    "1\tbeta: [org.example.IBeta]\n"
    "2\tgone: []\n"
    "3\tmute: []\n"
    "4\tblank: []\n";

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Commands, CommandTest,
    ::testing::Values(
        command_case_t{"no arguments", {}, 0, USAGE, ""},
        command_case_t{"-h before a command", {"-h", "list"}, 0, USAGE, ""},
        command_case_t{"-? before a command", {"-?", "check", "alpha"}, 0, USAGE, ""},
        command_case_t{"unknown option", {"-x", "list"}, 0, USAGE, "<libc>"},
        command_case_t{"double dash alone", {"--"}, 0, USAGE, ""},
        command_case_t{"option after the command word is a word", {"check", "-h"}, 0, "Service -h: not found\n", ""},
        command_case_t{"unknown command", {"frob"}, 10, USAGE, "service: Unknown command frob\n"},
        command_case_t{"commands are case-sensitive", {"LIST"}, 10, USAGE, "service: Unknown command LIST\n"},
        command_case_t{"check found", {"check", "alpha", "beta"}, 0, "Service alpha: found\n", ""},
        command_case_t{"check not found", {"check", "nope"}, 0, "Service nope: not found\n", ""},
        command_case_t{"check of a stale name", {"check", "gone"}, 0, "Service gone: not found\n", ""},
        command_case_t{"check without a name", {"check"}, 10, USAGE, "service: No service specified for check\n"},
        command_case_t{"list", {"list", "extra"}, 0, LISTING, ""},
        command_case_t{"call without a service", {"call"}, 10, USAGE, "service: No service specified for call\n"},
        command_case_t{"call without a code", {"call", "alpha"}, 10, USAGE, "service: No code specified for call\n"},
        command_case_t{"call of an unknown service", {"call", "nope", "1"}, 10, "",
                       "service: Service nope does not exist\n"},
        command_case_t{"call of a stale name", {"call", "gone", "1"}, 10, "", "service: Service gone does not exist\n"},
        command_case_t{"call whose descriptor query fails", {"call", "mute", "1"}, 10, "",
                       "service: Service mute does not exist\n"},
        command_case_t{"call with an empty descriptor", {"call", "blank", "1", "i32", "3"}, 10, "",
                       "service: Service blank does not exist\n"}));
// clang-format on

TEST_F(ServiceTest, EmptyRegistryListsNothing) {
    // With nothing registered, the header still prints with a count of 0 and no rows follow.
    start_manager({});
    const run_result_t result = service({"list"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "Found 0 services:\n");
}

TEST_F(ServiceTest, ListingShowsTextBeyondAsciiAsUtf8) {
    // U+00E9, U+4E2D and U+1F600 (a surrogate pair in UTF-16), in a name and in a descriptor.
    start_manager({"caf\xC3\xA9", "org.example.\xE4\xB8\xAD.\xF0\x9F\x98\x80", "echo"});
    const run_result_t result = service({"list"});
    EXPECT_EQ(result.status, 0);
    // The listing must give back the registered UTF-8 bytes unchanged, in the name and the
    // descriptor alike.
    EXPECT_EQ(result.out, "Found 1 services:\n0\tcaf\xC3\xA9: [org.example.\xE4\xB8\xAD.\xF0\x9F\x98\x80]\n");
}

// The code units a service reports, as the stand-in manager's "u16:" descriptor, and the UTF-8 the
// listing must print for them: each length's boundaries, pairs at both ends of their range, and
// surrogates that pair with nothing.
struct printed_text_case_t {
    // Printed with a failing line, so the report names the case.
    const char* story;
    // "u16:" followed by comma-separated hexadecimal code units.
    const char* units;
    // The bytes expected between the brackets of the listing line.
    const char* printed;
};

// clang-format off
const printed_text_case_t PRINTED_TEXTS[] = {
    {"U+007F, the last one-byte character", "u16:41,7F", "A\x7F"},
    {"U+0080, the first two-byte character", "u16:80", "\xC2\x80"},
    {"U+07FF, the last two-byte character", "u16:7FF", "\xDF\xBF"},
    {"U+0800, the first three-byte character", "u16:800", "\xE0\xA0\x80"},
    {"U+FFFF, the last three-byte character", "u16:FFFF", "\xEF\xBF\xBF"},
    {"U+10000 (D800 DC00), the first pair", "u16:D800,DC00", "\xF0\x90\x80\x80"},
    {"U+40000 (D8C0 DC00), above U+3FFFF", "u16:D8C0,DC00", "\xF1\x80\x80\x80"},
    {"U+10FFFF (DBFF DFFF), the last pair", "u16:DBFF,DFFF", "\xF4\x8F\xBF\xBF"},
    {"a lone high surrogate before a letter", "u16:D800,41", "\xEF\xBF\xBD" "A"},
    {"a lone high surrogate at the end", "u16:41,DBFF", "A\xEF\xBF\xBD"},
    {"a lone low surrogate", "u16:DC00,41", "\xEF\xBF\xBD" "A"},
    {"a lone U+DFFF, the last low surrogate", "u16:DFFF,41", "\xEF\xBF\xBD" "A"},
    {"a pair right after U+E000, above the surrogates", "u16:E000,D800,DC00", "\xEE\x80\x80" "\xF0\x90\x80\x80"},
    {"a NUL unit prints as nothing", "u16:41,0,42", "AB"},
};
// clang-format on

// One service a case, all listed by one run; each line is checked on its own, so a failure names its case.
TEST_F(ServiceTest, ListingPrintsEveryCodeUnitBoundaryAsUtf8) {
    // Names s0, s1 and so on keep every name plain ASCII, so only the descriptor varies from line
    // to line.
    std::vector<std::string> services;
    for (size_t i = 0; i < std::size(PRINTED_TEXTS); ++i) {
        // Each case adds one name, descriptor, behaviour triple.
        services.insert(services.end(), {"s" + std::to_string(i), PRINTED_TEXTS[i].units, "echo"});
    }
    start_manager(services);
    const run_result_t result = service({"list"});
    EXPECT_EQ(result.status, 0);
    std::istringstream lines(result.out);
    std::string line;
    // The first line is the header, with the count and no trailing newline, as getline strips it.
    std::getline(lines, line);
    EXPECT_EQ(line, "Found " + std::to_string(std::size(PRINTED_TEXTS)) + " services:");
    for (size_t i = 0; i < std::size(PRINTED_TEXTS); ++i) {
        std::getline(lines, line);
        // Case i is expected at index i as "i<tab>si: [printed]"; for example, case 0 is
        // "0<tab>s0: [A" followed by byte 7F and "]".
        EXPECT_EQ(line, std::to_string(i) + "\ts" + std::to_string(i) + ": [" + PRINTED_TEXTS[i].printed + "]")
            << PRINTED_TEXTS[i].story;
    }
    // Catches any line beyond the header and one per case.
    EXPECT_FALSE(std::getline(lines, line)) << "a line more: " << line;
}

// Control characters in what a service reports: unchanged through a pipe, which scripts read; shown
// escaped on a terminal, as `ls -b` shows them, so that a service cannot drive the user's terminal.
struct control_text_case_t {
    const char* story;
    const char* units;
    // The expected bytes when stdout is a pipe.
    const char* piped;
    // The expected text when stdout is a terminal, with backslash escapes.
    const char* on_terminal;
};

// clang-format off
const control_text_case_t CONTROL_TEXTS[] = {
    {"an escape sequence", "u16:1B,5B,33,31,6D,41", "\x1B[31mA", "\\033[31mA"},
    {"a bell", "u16:41,7", "A\a", "A\\a"},
    {"a line feed and a carriage return", "u16:41,A,D,42", "A\n\rB", "A\\n\\rB"},
    {"a tab and a backspace", "u16:9,8", "\t\b", "\\t\\b"},
    {"U+0001 and U+001F", "u16:1,1F", "\x01\x1F", "\\001\\037"},
    {"U+007F", "u16:7F", "\x7F", "\\177"},
    {"U+009B, the one-character CSI", "u16:9B", "\xC2\x9B", "\\302\\233"},
    {"text around them unchanged", "u16:E9,20,7E,A0", "\xC3\xA9 ~\xC2\xA0", "\xC3\xA9 ~\xC2\xA0"},
};
// clang-format on

class ControlTextTest : public ServiceTest {
protected:
    // One service a case, after one whose name holds an escape sequence; the listing as it must appear
    // through a pipe and on a terminal.
    void SetUp() override {
        // The base set-up runs before anything here uses the fixture.
        ServiceTest::SetUp();
        // An extra first service whose name holds ESC and BEL, so escaping is checked in names as
        // well as descriptors.
        std::vector<std::string> services{"title\x1B]0;owned\x07", "org.example.ITitle", "echo"};
        // The count includes the extra service.
        const std::string found = "Found " + std::to_string(std::size(CONTROL_TEXTS) + 1) + " services:\n";
        piped_ = found + "0\ttitle\x1B]0;owned\x07: [org.example.ITitle]\n";
        on_terminal_ = found + "0\ttitle\\033]0;owned\\a: [org.example.ITitle]\n";
        for (size_t i = 0; i < std::size(CONTROL_TEXTS); ++i) {
            const std::string name = "s" + std::to_string(i);
            services.insert(services.end(), {name, CONTROL_TEXTS[i].units, "echo"});
            // Case i is listed at index i + 1, after the extra service; for example, case 0 starts
            // "1<tab>s0: [".
            const std::string start = std::to_string(i + 1) + "\t" + name + ": [";
            piped_ += start + CONTROL_TEXTS[i].piped + "]\n";
            on_terminal_ += start + CONTROL_TEXTS[i].on_terminal + "]\n";
        }
        // Registered only after both expected outputs are built, with the extra service first.
        start_manager(services);
    }

    std::string piped_, on_terminal_;
};

TEST_F(ControlTextTest, ControlCharactersPassUnchangedThroughAPipe) {
    const run_result_t result = service({"list"});
    EXPECT_EQ(result.status, 0);
    // Every byte, ESC and BEL included, must reach stdout unchanged.
    EXPECT_EQ(result.out, piped_);
}

TEST_F(ControlTextTest, ControlCharactersAreEscapedOnATerminal) {
    // Under the emulator the terminal is the host's, which the guest's C library cannot always ask.
    if (!emulator_prefix().empty()) GTEST_SKIP() << "a terminal is the development machine's own: native suite only";
    // The whole output is compared, header included.
    EXPECT_EQ(service_in_terminal({"list"}), on_terminal_);
}

TEST_F(ServiceTest, FailedTransactionIsAFailedCommandWithItsReplyShown) {
    // fails:-38 makes broken's transaction return status -38.
    start_manager({"broken", "org.example.IBroken", "fails:-38"});
    const run_result_t result = service({"call", "broken", "7", "i32", "1"});
    EXPECT_EQ(result.status, 10);
    // Even on failure the reply is printed, here as Parcel(NULL), while the error goes to stderr
    // and the status becomes 10.
    EXPECT_EQ(result.out, "Result: Parcel(NULL)\n");
    EXPECT_EQ(result.err, "service: Transaction failed with status -38\n");
}

TEST_F(ServiceTest, CodeIsReadWithAtoi) {
    start_manager({"alpha", "org.example.IAlpha", "echo"});
    // Each word's expected code as atoi reads it: no digits gives 0, reading stops at the first
    // letter, leading space is skipped, and -1 becomes 0xFFFFFFFF once held as a uint32_t.
    const std::pair<const char*, uint32_t> codes[] = {{"xyz", 0}, {"12abc", 12}, {"-1", 0xFFFFFFFF}, {" 42", 42}};
    for (const auto& [word, code] : codes) {
        const run_result_t result = service({"call", "alpha", word});
        EXPECT_EQ(result.status, 0) << word;
        // The dumped reply must be the code followed by the token words of alpha's descriptor, so
        // the code's value shows in the output.
        EXPECT_EQ(dumped_words(result.out), std::vector<uint32_t>{code} + token_words(u"org.example.IAlpha")) << word;
    }
}

TEST_F(ServiceTest, StoppedManagerIsUnreachable) {
    start_manager({"alpha", "org.example.IAlpha", "echo"});
    // Stopping the manager after registration; a later call must fail exactly as when no manager
    // is found, with status 20 and the same message.
    manager_.reset();
    const run_result_t result = service({"call", "alpha", "1"});
    EXPECT_EQ(result.status, 20);
    EXPECT_EQ(result.err, "service: Unable to get default service manager!\n");
}

}  // namespace

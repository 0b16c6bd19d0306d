/*
 * Runs `service` against managers that misbehave in set ways and checks the output and the exit
 * status. The cases are a manager gone after the listing, strings whose lengths run past their
 * reply, and a one-megabyte reply. When built with valgrind, the main commands are also run under
 * memcheck.
 */
#include "service_fixture.h"

namespace {

TEST_F(ServiceTest, ManagerVanishingAfterTheListingLeavesEmptyBrackets) {
    start_manager({"--vanish-after-list", "alpha", "org.example.IAlpha", "echo", "beta", "org.example.IBeta", "echo"});
    const run_result_t result = service({"list"});
    EXPECT_EQ(result.status, 0);
    // With no answer to each descriptor query, the empty descriptor prints as [], and the listing
    // still ends with status 0.
    EXPECT_EQ(result.out, "Found 2 services:\n0\talpha: []\n1\tbeta: []\n");
    EXPECT_EQ(result.err, "");
}

// A descriptor or a listed name whose length runs past the reply counts as empty: one a little past it,
// and ones that claim close to 2^31 code units, whose byte count wraps where size_t has 32 bits.
TEST_F(ServiceTest, StringsRunningPastTheReplyReadAsEmpty) {
    // The empty suffix gives the plain malformed reply. The others set the claimed code-unit
    // count, up to 0x7FFFFFFF, the largest positive int32.
    for (const char* units : {"", ":0x7FFFFFF0", ":0x7FFFFFFE", ":0x7FFFFFFF"}) {
        SCOPED_TRACE(units);
        start_manager({"bad", "org.example.IBad", std::string("malformed") + units});
        const run_result_t listing = service({"list"});
        EXPECT_EQ(listing.status, 0);
        EXPECT_EQ(listing.out, "Found 1 services:\n0\tbad: []\n");
        // A descriptor read as empty makes call report the service as missing, with status 10.
        const run_result_t call = service({"call", "bad", "1"});
        EXPECT_EQ(call.status, 10);
        EXPECT_EQ(call.err, "service: Service bad does not exist\n");
        // The bad name is tried only with an explicit unit count.
        if (units[0] == '\0') continue;

        start_manager(
            {"alpha", "org.example.IAlpha", "echo", "bad", "org.example.IBad", std::string("bad-name") + units});
        const run_result_t names = service({"list"});
        EXPECT_EQ(names.status, 0);
        // The unreadable name prints as empty, and the descriptor lookup by that empty name also
        // yields nothing, so the line reads "1\t: []".
        EXPECT_EQ(names.out, "Found 2 services:\n0\talpha: [org.example.IAlpha]\n1\t: []\n");
        EXPECT_EQ(names.err, "");
    }
}

TEST_F(ServiceTest, ReplyOfAMegabyteIsDumpedWhole) {
    start_manager({"big", "org.example.IBig", "huge:1048576"});
    const run_result_t result = service({"call", "big", "9", "i32", "4"});
    EXPECT_EQ(result.status, 0);
    const std::vector<uint32_t> words = dumped_words(result.out);
    const std::vector<uint32_t> head =
        std::vector<uint32_t>{9} + token_words(u"org.example.IBig") + std::vector<uint32_t>{4};
    // There is one word per 4 bytes of the 1048576-byte body, which gives 262144 words after the
    // code, the token and the i32 item.
    ASSERT_EQ(words.size(), head.size() + 1048576 / 4);
    EXPECT_TRUE(std::equal(head.begin(), head.end(), words.begin()));
    // The last word shows that the dump reached the end of the reply and did not stop partway.
    EXPECT_EQ(words.back(), 0x5A5A5A5Au);
}

TEST_F(ServiceTest, MainPathsRunCleanUnderMemcheck) {
#ifndef ORVANE_VALGRIND
    GTEST_SKIP() << "valgrind runs on the development machine's own build only";
#else
    start_manager(
        {"alpha", "org.example.IAlpha", "echo", "gone", "x", "stale", "broken", "org.example.IBroken", "fails:-1"});
    const std::vector<std::vector<std::string> > commands = {
        {"list"},
        {"check", "alpha"},
        {"call", "alpha", "1", "i32", "1", "s16", "x", "null", "intent", "action=a", "categories=b,c"},
        {"call", "broken", "2"},
        {"call", "alpha", "3", "s16"},
        {"-h"},
    };
    for (const std::vector<std::string>& args : commands) {
        // --error-exitcode=99 makes valgrind exit with 99 on any memory error, and the definite
        // and indirect leaks are counted as errors too. That status alone therefore marks a failed
        // path.
        std::vector<std::string> command{ORVANE_VALGRIND,
                                         "--quiet",
                                         "--error-exitcode=99",
                                         "--leak-check=full",
                                         "--errors-for-leak-kinds=definite,indirect",
                                         SERVICE_PATH};
        command.insert(command.end(), args.begin(), args.end());
        // The longer time limit passed to run_program allows for the slowdown under valgrind.
        const run_result_t result = run_program(command, service_env(), 60000);
        EXPECT_NE(result.status, 99) << args[0] << "\n" << result.err;
        EXPECT_NE(result.status, -1) << args[0];
    }
#endif
}

}  // namespace

// The agent's main paths, and its calls whose arguments could not be appended, run under valgrind's
// memcheck: no memory error, no lost block.
#include <signal.h>

#include "agent_fixture.h"
#include "platform/testsupport/preload.h"
#include "platform/testsupport/temp_folder.h"

namespace {

#ifdef ORVANE_VALGRIND
const std::vector<std::string> MEMCHECK = {ORVANE_VALGRIND, "--quiet", "--error-exitcode=99", "--leak-check=full",
                                           "--errors-for-leak-kinds=definite,indirect"};
#endif

TEST_F(AgentTest, MainPathsRunCleanUnderMemcheck) {
#ifndef ORVANE_VALGRIND
    GTEST_SKIP() << "valgrind runs on the development machine's own build only";
#else
    start_daemon();
    start_agent_under(MEMCHECK, {"-d", "1", "1234"});
    expect_daemon("method / DefaultAdapter");
    expect_daemon("method /org/kelvo/hci0 RegisterAgent o:" + agent_path() + " s:DisplayYesNo");
    wait_until_serving();
    for (const char* call : {"call RequestPinCode o:/d", "call RequestPasskey o:/d",
                             "call RequestConfirmation o:/d u:5", "call Authorize o:/d s:x", "call Cancel"}) {
        daemon_->write_line(call);
        std::string answer;
        ASSERT_TRUE(daemon_->read_line(&answer, 30000));
        EXPECT_EQ(answer.rfind("reply ", 0), 0u) << answer;
    }
    agent_->send_signal(SIGINT);
    expect_daemon("method /org/kelvo/hci0 UnregisterAgent o:" + agent_path());
    EXPECT_EQ(agent_->wait(60000), 0) << agent_->err();

    start_agent_under(MEMCHECK, {"1234", "00:11:22:33:44:55"});
    expect_daemon("method / DefaultAdapter");
    expect_daemon("method /org/kelvo/hci0 CreatePairedDevice s:00:11:22:33:44:55 o:" + agent_path() +
                  " s:DisplayYesNo");
    wait_until_serving();
    daemon_->write_line("call Release");
    expect_daemon("reply Release");
    EXPECT_EQ(agent_->wait(60000), 0) << agent_->err();

    std::vector<std::string> bare = MEMCHECK;
    bare.push_back(AGENT_PATH);
    const run_result_t usage = run_program(bare, {NO_BUS});
    EXPECT_EQ(usage.status, 1) << usage.err;
#endif
}

// A call whose arguments libdbus could not append is reported, and the run ends with status 1, with no
// memory error or lost block: for each call that takes arguments at start-up (FindAdapter only with -a),
// its append made to fail, the agent run under memcheck. (A call left unreleased would not show as lost:
// libdbus's own state, kept with the shared connection, still points at it.)
TEST_F(AgentTest, CallsWhoseArgumentsCouldNotBeAppendedAreReleasedAndReported) {
#ifndef ORVANE_VALGRIND
    GTEST_SKIP() << "valgrind runs on the development machine's own build only";
#else
    start_daemon();
    const temp_folder_t folder("orvane-failing-append");
    const preloadable_t failing_append(FAILING_APPEND, folder.path());
    struct case_t {
        const char* call;
        std::vector<std::string> args;
    };
    for (const case_t& c : {case_t{"FindAdapter", {"-a", "hci0", "1234"}}, case_t{"RegisterAgent", {"1234"}},
                            case_t{"CreatePairedDevice", {"1234", "00:11:22:33:44:55"}}}) {
        SCOPED_TRACE(c.call);
        std::vector<std::string> command = MEMCHECK;
        command.push_back(AGENT_PATH);
        command.insert(command.end(), c.args.begin(), c.args.end());
        const run_result_t run = run_program(
            command, {bus_->environment(), std::string("LD_PRELOAD=") + failing_append.path(), "ORVANE_FAIL_APPEND=1"});
        EXPECT_EQ(run.status, 1) << run.err;  // memcheck's own status is 99
        EXPECT_NE(run.err.find("Can't allocate new method call\n"), std::string::npos) << run.err;
    }
#endif
}

}  // namespace

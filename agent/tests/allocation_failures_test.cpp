// Every allocation of a whole `agent` run, failed once in turn (the injector preloaded into the agent),
// in registration mode (start-up, RegisterAgent, one RequestPasskey answered, SIGINT, UnregisterAgent)
// and in pairing mode (CreatePairedDevice, one RequestPasskey, Release). Every run ends by itself with
// status 0 or 1 and prints only the agent's own messages (and libdbus's error text after them).
//
// A reply that libdbus loses to the failure makes the agent wait out the library's 25-second default
// timeout, so the runs go several at a time, each on a bus and a daemon of its own.
#include <signal.h>

#include <cstring>
#include <sstream>

#include "agent_fixture.h"
#include "platform/testsupport/alloc_sweep.h"
#include "platform/testsupport/temp_folder.h"
#include "platform/testsupport/test_table.h"

namespace {

constexpr const char* DEVICE = "/org/kelvo/hci0/dev_00_1A_7D_DA_71_13";
constexpr int PARALLEL_RUNS = 32;
constexpr int LIBRARY_TIMEOUT_MS = 40000;  // libdbus's 25 s and room to spare

// The agent's messages on standard error. Some end without a newline, so the next message can follow on
// the same line; those that report a failed call can be followed by libdbus's error text on a line.
struct message_t {
    const char* text;
    bool rest_of_line;  // the message goes on with a name up to the end of the line
    bool error_text_follows;
};
constexpr message_t AGENT_ERRORS[] = {
    {"Can't allocate memory\n", false, false},
    {"Can't allocate new method call\n", false, false},
    {"Can't find adapter ", true, true},
    {"Can't get default adapter\n", false, true},
    {"Can't get reply arguments\n", false, true},
    {"Not enough memory for message send\n", false, false},
    {"Can't register agent\n", false, true},
    {"Can't unregister agent\n", false, true},
    {"Can't register object path for agent\n", false, false},
    {"Can't get on system bus", false, false},
    {"Can't add signal filter", false, false},
    {"Agent has been terminated\n", false, false},
    {"Agent has been released\n", false, false},
    {"Invalid arguments for NameOwnerChanged signal", false, false},
    {"Invalid arguments for ", true, false},
    {"Can't create reply message\n", false, false},
};

// Empty when every byte of `err` is one of the agent's messages or error text where one may follow;
// otherwise the text that is neither.
std::string unexplained_errors(const std::string& err) {
    size_t at = 0;
    bool error_text_may_follow = false;
    while (at < err.size()) {
        const message_t* found = nullptr;
        for (const message_t& message : AGENT_ERRORS) {
            if (err.compare(at, std::strlen(message.text), message.text) == 0) {
                found = &message;
                break;
            }
        }
        if (found == nullptr && !error_text_may_follow) return err.substr(at);
        size_t end = at + (found != nullptr ? std::strlen(found->text) : 0);
        if (found == nullptr || found->rest_of_line) {
            const size_t newline = err.find('\n', end);
            end = newline == std::string::npos ? err.size() : newline + 1;
        }
        // libdbus's error text may run over several lines, up to the next message.
        error_text_may_follow = found == nullptr || found->error_text_follows;
        at = end;
    }
    return "";
}

struct outcome_t {
    bool test_bed_started = false;  // the private bus and the daemon
    int status = -2;
    std::string out;
    std::string err;
};

enum class agent_mode_t { registration, pairing };

// A start-up to sweep: the mode, and options that add arguments to the calls it makes.
struct sweep_case_t : test_table::story_t {
    agent_mode_t mode;
    std::vector<std::string> options;
};

// Reads the daemon's reports until one starts with `prefix`, while the agent still runs.
bool daemon_reports(child_process_t& daemon, child_process_t& agent, const std::string& prefix, int timeout_ms) {
    std::string line;
    for (int waited = 0; waited < timeout_ms; waited += 100) {
        while (daemon.read_line(&line, 100)) {
            if (line.rfind(prefix, 0) == 0) return true;
        }
        if (!agent.running()) return false;
    }
    return false;
}

// Calls the agent through the daemon and waits for the result; true when it was a reply.
bool daemon_calls(child_process_t& daemon, const std::string& command, const std::string& method) {
    daemon.write_line(command);
    std::string line;
    for (int waited = 0; waited < 2 * LIBRARY_TIMEOUT_MS; waited += 100) {
        // A call to an agent that has died still ends, as an error.
        if (!daemon.read_line(&line, 100)) continue;
        if (line.rfind("reply " + method, 0) == 0) return true;
        if (line.rfind("error " + method, 0) == 0) return false;
    }
    return false;
}

outcome_t run_agent(const sweep_case_t& sweep, const std::vector<std::string>& injector_env) {
    const agent_mode_t mode = sweep.mode;
    outcome_t outcome;
    private_bus_t bus(ORVANE_BUS_CONFIG);
    if (!bus.running()) return outcome;
    child_process_t daemon({std::string(ORVANE_HELPERS_DIR) + "/btdaemon"}, {bus.environment()});
    if (!daemon.wait_for_line("ready")) return outcome;
    outcome.test_bed_started = true;

    std::vector<std::string> env{bus.environment()};
    env.insert(env.end(), injector_env.begin(), injector_env.end());
    std::vector<std::string> args{AGENT_PATH};
    args.insert(args.end(), sweep.options.begin(), sweep.options.end());
    args.push_back("0042");
    if (mode == agent_mode_t::pairing) args.push_back("00:11:22:33:44:55");
    child_process_t agent(args, env);

    const std::string started = mode == agent_mode_t::registration ? "method /org/kelvo/hci0 RegisterAgent"
                                                                   : "method /org/kelvo/hci0 CreatePairedDevice";
    if (daemon_reports(daemon, agent, started, LIBRARY_TIMEOUT_MS)) {
        daemon_calls(daemon, std::string("call RequestPasskey o:") + DEVICE, "RequestPasskey");
        if (mode == agent_mode_t::pairing) {
            daemon_calls(daemon, "call Release", "Release");
        } else if (daemon_calls(daemon, "call-on org.freedesktop.DBus.Peer Ping", "Ping")) {
            // Answered pings come from the dispatch loop, where the stop signals are caught.
            agent.send_signal(SIGINT);
        }
    }
    outcome.status = agent.wait(2 * LIBRARY_TIMEOUT_MS);
    outcome.out = agent.out();
    outcome.err = agent.err();
    return outcome;
}

void expect_clean_end(const outcome_t& outcome) {
    ASSERT_TRUE(outcome.test_bed_started) << "the private bus or the simulated daemon did not start";
    EXPECT_TRUE(outcome.status == 0 || outcome.status == 1) << "status " << outcome.status;
    EXPECT_EQ(unexplained_errors(outcome.err), "") << outcome.err;
    // A run that failed says why.
    if (outcome.status == 1) {
        EXPECT_NE(outcome.err, "") << "the run failed without a word";
    }
    std::istringstream lines(outcome.out);
    for (std::string line; std::getline(lines, line);) {
        EXPECT_EQ(line, std::string("Passkey request for device ") + DEVICE);
    }
}

class AgentAllocationTest : public ::testing::TestWithParam<sweep_case_t> {};

TEST_P(AgentAllocationTest, EveryFailedAllocationEndsTheRunByItself) {
    const temp_folder_t folder("orvane-agent-alloc");
    ASSERT_FALSE(folder.path().empty());
    const std::vector<outcome_t> outcomes = sweep_child_allocations(
        ALLOC_FAULT_PRELOAD, folder.path(), PARALLEL_RUNS,
        [sweep = GetParam()](const std::vector<std::string>& env) { return run_agent(sweep, env); });
    const outcome_t& normal = outcomes[0];
    ASSERT_EQ(normal.status, 0) << normal.err;
    EXPECT_EQ(normal.out, std::string("Passkey request for device ") + DEVICE + "\n");
    const uint64_t total = outcomes.size() - 1;

    int failed_runs = 0;
    for (uint64_t n = 1; n <= total; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n) + " of " + std::to_string(total) + " fails");
        expect_clean_end(outcomes[n]);
        if (outcomes[n].status != 0) ++failed_runs;
    }
    EXPECT_GT(failed_runs, 0) << "no failed allocation changed the outcome of a run";
}

// -a adds the adapter's name to FindAdapter (DefaultAdapter has no argument); -p and -c change the
// arguments RegisterAgent and CreatePairedDevice carry.
INSTANTIATE_TEST_SUITE_P(Modes, AgentAllocationTest,
                         ::testing::Values(sweep_case_t{"Registration", agent_mode_t::registration, {}},
                                           sweep_case_t{"Pairing", agent_mode_t::pairing, {}},
                                           sweep_case_t{"RegistrationWithAdapterPathAndCapability",
                                                        agent_mode_t::registration,
                                                        {"-a", "hci0", "-p", "/org/kelvo/swept", "-c", "DisplayOnly"}},
                                           sweep_case_t{"PairingWithAdapter", agent_mode_t::pairing, {"-a", "hci0"}}),
                         [](const ::testing::TestParamInfo<sweep_case_t>& info) { return info.param.story; });

}  // namespace

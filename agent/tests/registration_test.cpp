/*
 * Starts a simulated daemon and the agent through the AgentTest fixture, then follows the daemon's
 * reports of each call the agent makes: the adapter lookup, then RegisterAgent or
 * CreatePairedDevice, then UnregisterAgent when a signal ends the run. Two tables cover successful
 * registrations and start-up failures, and single tests cover the other ways a run ends. Where a
 * run must end without unregistering, the test scans daemon_lines_until_marker for any
 * UnregisterAgent report.
 */
#include <signal.h>

#include "agent_fixture.h"
#include "platform/testsupport/test_table.h"

namespace {

// One successful run: options for the daemon, the agent's command line, and the three reports
// expected in order.
struct registration_case_t : test_table::story_t {
    std::vector<std::string> daemon_options;
    std::vector<std::string> args;
    std::string lookup;         // the daemon's report of the adapter lookup
    std::string register_call;  // the RegisterAgent report; "{path}" stands for the default agent path
    std::string unregister_call;
};

class RegistrationTest : public AgentTest, public ::testing::WithParamInterface<registration_case_t> {};

// Replaces only the first "{path}", whose length is 6. Text without the placeholder comes back
// unchanged. For example, "o:{path} s:X" with "/a" becomes "o:/a s:X".
std::string with_path(std::string text, const std::string& path) {
    const size_t at = text.find("{path}");
    if (at != std::string::npos) text.replace(at, 6, path);
    return text;
}

// The order matters: lookup, then registration, then serving. Only after that does SIGTERM lead to
// the unregister report, and the run must then end with status 0 and print nothing.
TEST_P(RegistrationTest, RegistersWithTheChosenAdapterPathAndCapability) {
    const registration_case_t& c = GetParam();
    start_daemon(c.daemon_options);
    start_agent(c.args);
    expect_daemon(c.lookup);
    expect_daemon(with_path(c.register_call, agent_path()));
    wait_until_serving();
    agent_->send_signal(SIGTERM);
    expect_daemon(with_path(c.unregister_call, agent_path()));
    EXPECT_EQ(agent_->wait(), 0);
    EXPECT_EQ(agent_->out(), "");
    EXPECT_EQ(agent_->err(), "");
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Options, RegistrationTest,
    ::testing::Values(
        registration_case_t{"defaults", {}, {"1234"}, "method / DefaultAdapter",
                            "method /org/kelvo/hci0 RegisterAgent o:{path} s:DisplayYesNo",
                            "method /org/kelvo/hci0 UnregisterAgent o:{path}"},
        registration_case_t{"adapter by identifier", {"--adapters", "hci0,hci1"}, {"-a", "hci1", "1234"},
                            "method / FindAdapter s:hci1",
                            "method /org/kelvo/hci1 RegisterAgent o:{path} s:DisplayYesNo",
                            "method /org/kelvo/hci1 UnregisterAgent o:{path}"},
        registration_case_t{"own path and capability", {}, {"-p", "/my/agent", "-c", "DisplayOnly", "1234"},
                            "method / DefaultAdapter", "method /org/kelvo/hci0 RegisterAgent o:/my/agent s:DisplayOnly",
                            "method /org/kelvo/hci0 UnregisterAgent o:/my/agent"},
        registration_case_t{"last -p wins", {}, {"-p", "/first", "--path", "/second", "1234"},
                            "method / DefaultAdapter", "method /org/kelvo/hci0 RegisterAgent o:/second s:DisplayYesNo",
                            "method /org/kelvo/hci0 UnregisterAgent o:/second"},
        registration_case_t{"unique prefix of the capability option", {}, {"--capab", "KeyboardOnly", "1234"},
                            "method / DefaultAdapter",
                            "method /org/kelvo/hci0 RegisterAgent o:{path} s:KeyboardOnly",
                            "method /org/kelvo/hci0 UnregisterAgent o:{path}"}));
// clang-format on

struct startup_failure_t : test_table::story_t {
    // err is the agent's whole standard error: its own line, then the daemon's error text, each
    // ending in a newline.
    std::vector<std::string> daemon_options;
    std::vector<std::string> args;
    std::string err;
};

class StartupFailureTest : public AgentTest, public ::testing::WithParamInterface<startup_failure_t> {};

// The daemon's call reports are not read here. Only the status and the exact error text decide the
// case.
TEST_P(StartupFailureTest, EndsWithStatus1AndTheDaemonsErrorText) {
    start_daemon(GetParam().daemon_options);
    start_agent(GetParam().args);
    EXPECT_EQ(agent_->wait(), 1);
    EXPECT_EQ(agent_->out(), "");
    EXPECT_EQ(agent_->err(), GetParam().err);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Failures, StartupFailureTest,
    ::testing::Values(
        startup_failure_t{"unknown adapter", {}, {"-a", "hci9", "1234"}, "Can't find adapter hci9\nNo such adapter\n"},
        startup_failure_t{"no default adapter", {"--default-adapter", "none"}, {"1234"},
                          "Can't get default adapter\nNo such adapter\n"},
        startup_failure_t{"adapter answered with a string", {"--bad-adapter-reply"}, {"1234"},
                          "Can't get reply arguments\nArgument 0 is specified to be of type \"object_path\", but is "
                          "actually of type \"string\"\n\n"},
        startup_failure_t{"registration refused", {"--register-error", "org.kelvo.Error.AlreadyExists"}, {"1234"},
                          "Can't register agent\nRefused by the simulated daemon\n"}));
// clang-format on

TEST_F(AgentTest, WithoutTheDaemonNoAdapterIsFound) {
    // No daemon owns its name on the bus, so the default-adapter lookup fails. Only the agent's
    // own first line is pinned, because the rest comes from the bus.
    start_agent({"1234"});
    EXPECT_EQ(agent_->wait(), 1);
    EXPECT_EQ(agent_->err().rfind("Can't get default adapter\n", 0), 0u) << agent_->err();
}

// SIGINT unregisters just as SIGTERM does in the table above.
TEST_F(AgentTest, SigintInRegistrationModeUnregisters) {
    start_registered({"1234"});
    agent_->send_signal(SIGINT);
    expect_daemon("method /org/kelvo/hci0 UnregisterAgent o:" + agent_path());
    EXPECT_EQ(agent_->wait(), 0);
    EXPECT_EQ(agent_->err(), "");
}

// The daemon refuses UnregisterAgent. The refusal is printed, but the status stays 0.
TEST_F(AgentTest, FailedUnregisterStillEndsWithStatus0) {
    start_daemon({"--unregister-error", "org.kelvo.Error.DoesNotExist"});
    start_agent({"1234"});
    expect_daemon("method /org/kelvo/hci0 RegisterAgent o:" + agent_path() + " s:DisplayYesNo");
    wait_until_serving();
    agent_->send_signal(SIGTERM);
    EXPECT_EQ(agent_->wait(), 0);
    EXPECT_EQ(agent_->err(), "Can't unregister agent\nRefused by the simulated daemon\n");
}

// A Release call from the daemon is answered and ends the run, and no UnregisterAgent follows.
TEST_F(AgentTest, ReleaseEndsTheRunWithoutUnregistering) {
    start_registered({"1234"});
    daemon_->write_line("call Release");
    expect_daemon("reply Release");
    EXPECT_EQ(agent_->wait(), 0);
    EXPECT_EQ(agent_->err(), "Agent has been released\n");
    for (const std::string& line : daemon_lines_until_marker())
        EXPECT_EQ(line.find("UnregisterAgent"), std::string::npos);
}

// release-name makes the simulated daemon give up its bus name. The bus's own NameOwnerChanged
// signal then ends the agent with status 0 and the termination message.
TEST_F(AgentTest, DaemonLeavingTheBusTerminatesTheAgent) {
    start_registered({"1234"});
    daemon_->write_line("release-name");
    expect_daemon("released-name");
    EXPECT_EQ(agent_->wait(), 0);
    EXPECT_EQ(agent_->err(), "Agent has been terminated\n");
    for (const std::string& line : daemon_lines_until_marker())
        EXPECT_EQ(line.find("UnregisterAgent"), std::string::npos);
}

// Owner changes that are not the bus reporting the daemon's departure: another name, a new owner, and
// every NameOwnerChanged a peer sends, however it is addressed and whatever it carries.
TEST_F(AgentTest, OwnerChangesThatAreNotTheDaemonLeavingAreIgnored) {
    // Start a registered agent, then send six owner changes that must all be ignored before the
    // real departure.
    start_registered({"1234"});
    // In order: another name; a new owner arriving; the old owner leaving, sent by a peer both
    // addressed and broadcast; and a number in place of the strings, again addressed and
    // broadcast.
    for (const char* line :
         {"signal NameOwnerChanged s:org.other s::1.7 s:", "signal NameOwnerChanged s:org.kelvo s::1.7 s::1.8",
          "signal NameOwnerChanged s:org.kelvo s::1.1 s:", "broadcast NameOwnerChanged s:org.kelvo s::1.1 s:",
          "signal NameOwnerChanged s:org.kelvo u:1", "broadcast NameOwnerChanged s:org.kelvo u:1"}) {
        // Each line waits for "sent" before the next, so all six are out before the request below.
        daemon_->write_line(line);
        expect_daemon("sent NameOwnerChanged");
    }
    // A request answered after the six signals shows that none of them ended or disturbed the
    // agent.
    daemon_->write_line("call RequestPasskey o:/org/kelvo/hci0/dev_1");
    expect_daemon("reply RequestPasskey u:1234");
    EXPECT_TRUE(agent_->running());

    // The daemon really leaving still ends the run, as the bus reports it.
    daemon_->write_line("release-name");
    // The bus's own report of the departure still ends the run.
    expect_daemon("released-name");
    EXPECT_EQ(agent_->wait(), 0);
    EXPECT_EQ(agent_->out(), "Passkey request for device /org/kelvo/hci0/dev_1\n");
    EXPECT_EQ(agent_->err(), "Agent has been terminated\n");
    for (const std::string& line : daemon_lines_until_marker())
        EXPECT_EQ(line.find("UnregisterAgent"), std::string::npos);
}

// A second word after the passkey switches to pairing: CreatePairedDevice carries the address and
// the chosen capability. SIGINT then ends the run without UnregisterAgent.
TEST_F(AgentTest, PairingModeAsksForTheDeviceAndNeverUnregisters) {
    start_daemon();
    start_agent({"-c", "NoInputNoOutput", "1234", "00:11:22:33:44:55"});
    expect_daemon("method / DefaultAdapter");
    expect_daemon("method /org/kelvo/hci0 CreatePairedDevice s:00:11:22:33:44:55 o:" + agent_path() +
                  " s:NoInputNoOutput");
    wait_until_serving();
    daemon_->write_line("call RequestPasskey o:/org/kelvo/hci0/dev_00_11_22_33_44_55");
    expect_daemon("reply RequestPasskey u:1234");
    agent_->send_signal(SIGINT);
    EXPECT_EQ(agent_->wait(), 0);
    EXPECT_EQ(agent_->out(), "Passkey request for device /org/kelvo/hci0/dev_00_11_22_33_44_55\n");
    for (const std::string& line : daemon_lines_until_marker())
        EXPECT_EQ(line.find("UnregisterAgent"), std::string::npos);
}

// Once the passkey is read, "-r" is not an option: it becomes the device address, so Authorize is
// answered rather than rejected, and "extra" is dropped.
TEST_F(AgentTest, WordAfterThePasskeyIsTheDeviceEvenWithADashAndAThirdIsIgnored) {
    start_daemon();
    start_agent({"1234", "-r", "extra"});
    expect_daemon("method /org/kelvo/hci0 CreatePairedDevice s:-r o:" + agent_path() + " s:DisplayYesNo");
    wait_until_serving();
    daemon_->write_line("call Authorize o:/dev/x s:0000110a-0000-1000-8000-00805f9b34fb");
    expect_daemon("reply Authorize");
    agent_->send_signal(SIGTERM);
    EXPECT_EQ(agent_->wait(), 0);
}

// Killing the bus process makes the agent's unregister fail. The run still ends with status 0, and
// only the first error line is pinned.
TEST_F(AgentTest, LosingTheBusEndsTheRunWithStatus0) {
    start_registered({"1234"});
    bus_->stop(SIGKILL);
    EXPECT_EQ(agent_->wait(), 0);
    EXPECT_EQ(agent_->err().rfind("Can't unregister agent\n", 0), 0u) << agent_->err();
}

}  // namespace

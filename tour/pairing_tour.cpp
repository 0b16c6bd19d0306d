// The pairing agent on a private bus, answering the simulated Bluetooth daemon: both sides of each
// exchange are shown.
#include <signal.h>

#include <cstdio>
#include <string>

#include "platform/testsupport/private_bus.h"
#include "platform/testsupport/process.h"

namespace {

// Prints every line the agent gives until read_line with 300 returns false.
void show_agent_output(child_process_t& agent) {
    std::string line;
    while (agent.read_line(&line, 300)) std::printf("      agent prints:   %s\n", line.c_str());
}

// The daemon's answer is read before the agent's output is drained, so the agent's lines print
// between the command and the answer. A missing answer returns false, which ends main's chain of
// exchanges.
bool exchange(child_process_t& daemon, child_process_t& agent, const char* what, const std::string& command) {
    std::printf("\n    %s\n      daemon sends:   %s\n", what, command.c_str());
    daemon.write_line(command);
    std::string answer;
    if (!daemon.read_line(&answer)) return false;
    show_agent_output(agent);
    std::printf("      daemon gets:    %s\n", answer.c_str());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: pairing_tour AGENT BTDAEMON BUS_CONFIG\n");
        return 2;
    }
    private_bus_t bus(argv[3]);
    if (!bus.running()) {
        std::fprintf(stderr, "cannot start a private bus\n");
        return 1;
    }
    std::printf("== Pairing: private bus at %s\n", bus.address().c_str());
    child_process_t daemon({argv[2]}, {bus.environment()});
    // The agent is started only once the daemon has printed "ready".
    if (!daemon.wait_for_line("ready")) return 1;
    std::printf("  simulated Bluetooth daemon owns org.kelvo; adapter hci0\n");

    std::printf("\n  $ agent 0042\n");
    child_process_t agent({argv[1], "0042"}, {bus.environment()});
    std::string line;
    // Echoes at most two lines the daemon prints after the agent starts, stopping early if a read
    // fails.
    for (int i = 0; i < 2 && daemon.read_line(&line); ++i) std::printf("      daemon sees:    %s\n", line.c_str());
    // A Peer Ping is sent and its reply awaited before any pairing call; without the reply the
    // tour exits with 1.
    daemon.write_line("call-on org.freedesktop.DBus.Peer Ping");
    if (!daemon.wait_for_line("reply Ping")) return 1;

    const std::string device = " o:/org/kelvo/hci0/dev_00_1A_7D_DA_71_13";
    // The && chain stops at the first exchange that gets no answer, skipping the rest.
    const bool ok = exchange(daemon, agent, "PIN code", "call RequestPinCode" + device) &&
                    exchange(daemon, agent, "passkey", "call RequestPasskey" + device) &&
                    exchange(daemon, agent, "confirmation", "call RequestConfirmation" + device + " u:123456") &&
                    exchange(daemon, agent, "authorisation", "call Authorize" + device + " s:0000110a") &&
                    exchange(daemon, agent, "cancel", "call Cancel") &&
                    exchange(daemon, agent, "release", "call Release");
    // Exits with 0 only when every exchange answered and the agent's own exit status is 0.
    const int status = agent.wait();
    std::printf("\n    agent's standard error: %s", agent.err().c_str());
    std::printf("    agent exited with status %d (released: no UnregisterAgent)\n", status);
    return ok && status == 0 ? 0 : 1;
}

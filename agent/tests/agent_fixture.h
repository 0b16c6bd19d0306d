// Runs `agent` as a process on a private bus against the simulated Bluetooth daemon.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/testsupport/private_bus.h"
#include "platform/testsupport/process.h"

// An address where no bus listens, so that a test never reaches the machine's own system bus.
constexpr const char* NO_BUS = "DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent/orvane-no-bus";

inline std::vector<std::string> agent_command(std::vector<std::string> args) {
    args.insert(args.begin(), AGENT_PATH);
    return args;
}

class AgentTest : public ::testing::Test {
protected:
    void SetUp() override {
        bus_ = std::make_unique<private_bus_t>(ORVANE_BUS_CONFIG);
        ASSERT_TRUE(bus_->running());
    }

    void TearDown() override {
        agent_.reset();
        daemon_.reset();
        bus_.reset();
    }

    void start_daemon(std::vector<std::string> options = {}) {
        options.insert(options.begin(), std::string(ORVANE_HELPERS_DIR) + "/btdaemon");
        daemon_ = std::make_unique<child_process_t>(options, std::vector<std::string>{bus_->environment()},
                                                    ORVANE_HELPERS_EMULATED != 0);
        ASSERT_TRUE(daemon_->wait_for_line("ready")) << daemon_->err();
    }

    void start_agent(const std::vector<std::string>& args) {
        agent_ =
            std::make_unique<child_process_t>(agent_command(args), std::vector<std::string>{bus_->environment()}, true);
    }

    // The agent run by a checking tool (valgrind) given as the first words of `command`.
    void start_agent_under(std::vector<std::string> command, const std::vector<std::string>& args) {
        const std::vector<std::string> agent = agent_command(args);
        command.insert(command.end(), agent.begin(), agent.end());
        agent_ = std::make_unique<child_process_t>(command, std::vector<std::string>{bus_->environment()}, false);
    }

    std::string agent_path() const { return "/org/kelvo/agent_" + std::to_string(agent_->pid()); }

    // Starts the daemon and an agent in registration mode, and waits until it has registered.
    void start_registered(const std::vector<std::string>& args) {
        start_daemon();
        start_agent(args);
        expect_daemon("method / DefaultAdapter");
        expect_daemon("method /org/kelvo/hci0 RegisterAgent o:" + agent_path() + " s:DisplayYesNo");
        wait_until_serving();
    }

    // The stop signals are caught only once the agent serves; libdbus answers a peer ping only while
    // the agent dispatches, so an answered ping means it is in its loop.
    void wait_until_serving() {
        daemon_->write_line("call-on org.freedesktop.DBus.Peer Ping");
        expect_daemon("reply Ping");
    }

    void expect_daemon(const std::string& line) {
        std::vector<std::string> skipped;
        EXPECT_TRUE(daemon_->wait_for_line(line, 15000, &skipped))
            << "daemon never reported: " << line << "\nit reported instead:\n"
            << ::testing::PrintToString(skipped) << "\nagent stderr: " << agent_->err();
    }

    // Everything the daemon reports from now until a marker it echoes back.
    std::vector<std::string> daemon_lines_until_marker() {
        daemon_->write_line("echo --marker--");
        std::vector<std::string> lines;
        EXPECT_TRUE(daemon_->wait_for_line("--marker--", 15000, &lines));
        return lines;
    }

    std::unique_ptr<private_bus_t> bus_;
    std::unique_ptr<child_process_t> daemon_;
    std::unique_ptr<child_process_t> agent_;
};

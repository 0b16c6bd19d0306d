#include <signal.h>

#include "agent_fixture.h"

namespace {

TEST_F(AgentTest, RegistrationNeverAnsweredEndsStartUpAfterTheLibraryTimeout) {
    start_daemon({"--register-silent"});
    start_agent({"1234"});
    EXPECT_EQ(agent_->wait(60000), 1);
    EXPECT_EQ(agent_->out(), "");
    EXPECT_EQ(agent_->err().rfind("Can't register agent\n", 0), 0u) << agent_->err();
    EXPECT_GT(agent_->err().size(), std::string("Can't register agent\n").size());
}

TEST_F(AgentTest, HostileMessagesLeaveTheAgentServing) {
    start_registered({"1234"});
    // Extra arguments after the expected ones are not looked at.
    daemon_->write_line("call RequestPinCode o:/d s:extra u:7");
    expect_daemon("reply RequestPinCode s:1234");
    // Signals named like the agent's methods, from its own path, are not requests.
    daemon_->write_line("signal-agent RequestPinCode o:/d");
    daemon_->write_line("signal-agent Release");
    daemon_->write_line("call Cancel");
    expect_daemon("reply Cancel");
    agent_->send_signal(SIGTERM);
    expect_daemon("method /org/kelvo/hci0 UnregisterAgent o:" + agent_path());
    EXPECT_EQ(agent_->wait(), 0);
    EXPECT_EQ(agent_->out(), "Pincode request for device /d\nRequest canceled\n");
    EXPECT_EQ(agent_->err(), "");
}

}  // namespace

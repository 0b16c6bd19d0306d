// Runs `service` as a process against the stand-in service manager, on a socket of its own.
#pragma once

#include <gtest/gtest.h>
#include <pty.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/testsupport/process.h"
#include "platform/testsupport/temp_folder.h"

const std::string USAGE =
    "Usage: service [-h|-?]\n"
    "       service list\n"
    "       service check SERVICE\n"
    "       service call SERVICE CODE [i32 INT | s16 STR] ...\n"
    "Options:\n"
    "   i32: Write the integer INT into the send parcel.\n"
    "   s16: Write the UTF-16 string STR into the send parcel.\n";

// Where the platform's libraries are: the tool carries no library path of its own.
const std::string PLATFORM_LIBRARIES = std::string("LD_LIBRARY_PATH=") + PLATFORM_LIBRARY_DIR;

class ServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(folder_.path().empty());
        // An abstract socket, named after the test's folder: no socket path, so any TMPDIR will do.
        socket_env_ = "ORVANE_SERVICE_MANAGER=@" + folder_.path().substr(folder_.path().rfind('/') + 1);
    }

    void TearDown() override { manager_.reset(); }

    // Services as NAME DESCRIPTOR BEHAVIOUR triples.
    void start_manager(std::vector<std::string> services) {
        services.insert(services.begin(), std::string(ORVANE_HELPERS_DIR) + "/servicemanager");
        manager_.reset();  // a manager before it holds the socket's name until it is gone
        manager_ = std::make_unique<child_process_t>(services, std::vector<std::string>{socket_env_},
                                                     ORVANE_HELPERS_EMULATED != 0);
        ASSERT_TRUE(manager_->wait_for_line("ready")) << manager_->err();
    }

    run_result_t service(std::vector<std::string> args) {
        args.insert(args.begin(), SERVICE_PATH);
        return run_program(args, service_env());
    }

    // The tool's standard output, with a pseudo-terminal as all three of its streams, as in a person's
    // terminal; the terminal's line ends turned back into "\n".
    std::string service_in_terminal(const std::vector<std::string>& args) {
        std::vector<std::string> command = emulator_prefix();
        command.push_back(SERVICE_PATH);
        command.insert(command.end(), args.begin(), args.end());
        std::vector<std::string> variables;
        for (char** entry = environ; *entry != nullptr; ++entry) variables.emplace_back(*entry);
        for (const std::string& entry : service_env()) variables.push_back(entry);
        // Everything the child needs is made before the fork: after it, only async-signal-safe calls.
        std::vector<char*> argv, envp;
        for (std::string& word : command) argv.push_back(word.data());
        argv.push_back(nullptr);
        for (std::string& entry : variables) envp.push_back(entry.data());
        envp.push_back(nullptr);
        int terminal = -1;
        const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
        if (pid == 0) {
            execvpe(argv[0], argv.data(), envp.data());
            _exit(127);
        }
        EXPECT_GT(pid, 0);
        if (pid <= 0) return "";
        std::string out;
        char buffer[4096];
        ssize_t got;
        // Ends with EIO once the tool has ended and closed its side.
        while ((got = read(terminal, buffer, sizeof(buffer))) > 0) out.append(buffer, static_cast<size_t>(got));
        close(terminal);
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        std::string text;
        for (size_t i = 0; i < out.size(); ++i) {
            if (!(out[i] == '\r' && i + 1 < out.size() && out[i + 1] == '\n')) text += out[i];
        }
        return text;
    }

    // What the tool's environment holds: the manager's socket and the platform's libraries.
    std::vector<std::string> service_env() const { return {socket_env_, PLATFORM_LIBRARIES}; }

    temp_folder_t folder_{"orvane-sm"};
    std::string socket_env_;
    std::unique_ptr<child_process_t> manager_;
};

// The 32-bit words of the parcel dump that follows "Result: " in the tool's output.
inline std::vector<uint32_t> dumped_words(const std::string& out) {
    std::vector<uint32_t> words;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        const size_t colon = line.find(": ");
        if (line.rfind("  0x", 0) != 0 || colon == std::string::npos) continue;
        std::istringstream fields(line.substr(colon + 2));
        for (std::string field; fields >> field && field[0] != '\'';) words.push_back(std::stoul(field, nullptr, 16));
    }
    return words;
}

// Parcel items as words, in the IPC library's documented layout.
inline std::vector<uint32_t> s16_words(const std::u16string& text) {
    std::vector<uint32_t> words{static_cast<uint32_t>(text.size())};
    std::u16string units = text + u'\0';
    if (units.size() % 2 != 0) units += u'\0';
    for (size_t i = 0; i < units.size(); i += 2)
        words.push_back(units[i] | (static_cast<uint32_t>(units[i + 1]) << 16));
    return words;
}

inline std::vector<uint32_t> operator+(std::vector<uint32_t> a, const std::vector<uint32_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline std::vector<uint32_t> token_words(const std::u16string& descriptor) {
    return std::vector<uint32_t>{0} + s16_words(descriptor);
}

constexpr uint32_t NULL_BINDER = 0x4C4C554E;
constexpr uint32_t ABSENT = 0xFFFFFFFF;

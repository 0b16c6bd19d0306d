/*
 * Runs a child program with its three standard streams on pipes and collects its output while
 * waiting. The constructor builds the command (optionally behind the emulator prefix) and a merged
 * environment, then forks and execs. pump is the one place output is read, appending whichever of
 * stdout or stderr is ready to out_ or err_. read_line and wait_for_line consume out_ through
 * line_cursor_, while wait, running and ended reap the child and set status_, where -2 means not
 * yet reaped.
 */
#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sstream>

extern char** environ;

namespace {

void close_fd(int* fd) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
}

long long now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

std::vector<std::string> emulator_prefix() {
    std::vector<std::string> words;
    const char* emulator = std::getenv("ORVANE_EMULATOR");
    if (emulator == nullptr) return words;
    // Its words are separated by the unit separator (0x1F): a path in it may hold spaces.
    std::istringstream in(emulator);
    // Example: "emu\x1f-x\x1f\x1f/a b" gives emu, -x and /a b; empty words are dropped.
    for (std::string word; std::getline(in, word, '\x1f');) {
        if (!word.empty()) words.push_back(word);
    }
    return words;
}

child_process_t::child_process_t(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                                 bool emulate) {
    std::vector<std::string> command = emulate ? emulator_prefix() : std::vector<std::string>{};
    command.insert(command.end(), argv.begin(), argv.end());
    // Added entries replace inherited ones of the same name.
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string inherited = *entry;
        // The name keeps its '=', so PATH= does not match PATHX=. An entry without '=' gives an
        // empty name (npos + 1 wraps to 0), which every added entry starts with.
        const std::string name = inherited.substr(0, inherited.find('=') + 1);
        bool replaced = false;
        for (const std::string& added : env) replaced = replaced || added.rfind(name, 0) == 0;
        if (!replaced) environment.push_back(inherited);
    }
    environment.insert(environment.end(), env.begin(), env.end());

    // args and envp point into command and environment, which live until the constructor returns,
    // past the exec.
    std::vector<char*> args;
    for (std::string& word : command) args.push_back(word.data());
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);

    int in_pipe[2], out_pipe[2], err_pipe[2];
    // If a pipe cannot be made, the object has no child and every descriptor stays -1.
    if (pipe2(in_pipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) return;
    pid_ = fork();
    // dup2's copies stay open across exec while O_CLOEXEC closes every original pipe end; exec
    // failure ends the child with 127.
    if (pid_ == 0) {
        dup2(in_pipe[0], STDIN_FILENO);
        dup2(out_pipe[1], STDOUT_FILENO);
        dup2(err_pipe[1], STDERR_FILENO);
        execvpe(args[0], args.data(), envp.data());
        _exit(127);
    }
    // The parent closes the child's ends so that its reads see end of file once the child's copies
    // are closed.
    close(in_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[1]);
    in_ = in_pipe[1];
    out_fd_ = out_pipe[0];
    err_fd_ = err_pipe[0];
    // A write to a child that closed its input then fails with EPIPE rather than killing this
    // process.
    signal(SIGPIPE, SIG_IGN);
}

child_process_t::~child_process_t() {
    // A child not yet reaped is killed and reaped so that none is left behind.
    if (status_ == -2 && pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    close_fd(&in_);
    close_fd(&out_fd_);
    close_fd(&err_fd_);
}

// Reads whatever the child has written within the time given; false once both streams are closed.
bool child_process_t::pump(int timeout_ms) {
    // A closed stream holds -1, which poll ignores.
    pollfd fds[2] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
    if (out_fd_ < 0 && err_fd_ < 0) return false;
    // A timeout or poll error still reports open streams; the caller's deadline ends the waiting.
    if (poll(fds, 2, timeout_ms) <= 0) return true;
    for (int i = 0; i < 2; ++i) {
        if (fds[i].revents == 0) continue;
        int* fd = i == 0 ? &out_fd_ : &err_fd_;
        char buffer[4096];
        // One read of at most 4096 bytes per ready stream; a hang-up with nothing left reads 0 and
        // closes that stream.
        const ssize_t got = read(*fd, buffer, sizeof(buffer));
        if (got <= 0) {
            close_fd(fd);
        } else {
            (i == 0 ? out_ : err_).append(buffer, static_cast<size_t>(got));
        }
    }
    return true;
}

bool child_process_t::read_line(std::string* line, int timeout_ms) {
    const long long deadline = now_ms() + timeout_ms;
    for (;;) {
        // out_ keeps everything read, so out() still gives the whole output. Example: out_
        // "ab\ncd" with cursor 0 gives "ab" and moves the cursor to 3.
        const size_t end = out_.find('\n', line_cursor_);
        if (end != std::string::npos) {
            *line = out_.substr(line_cursor_, end - line_cursor_);
            line_cursor_ = end + 1;
            return true;
        }
        const long long left = deadline - now_ms();
        // A last line with no newline is never returned: once both streams close, this gives
        // false.
        if (left <= 0 || !pump(static_cast<int>(left))) return false;
    }
}

bool child_process_t::wait_for_line(const std::string& expected, int timeout_ms, std::vector<std::string>* skipped) {
    const long long deadline = now_ms() + timeout_ms;
    std::string line;
    // One deadline covers all lines; each read gets only what is left, clamped to 0.
    while (read_line(&line, static_cast<int>(std::max(0LL, deadline - now_ms())))) {
        if (line == expected) return true;
        if (skipped != nullptr) skipped->push_back(line);
    }
    return false;
}

void child_process_t::write_line(const std::string& line) {
    const std::string text = line + "\n";
    if (in_ >= 0 && ::write(in_, text.data(), text.size()) < 0) close_fd(&in_);
}

void child_process_t::close_input() { close_fd(&in_); }

void child_process_t::send_signal(int signal) {
    // Only a child not yet reaped is signalled, so a reused pid is never hit.
    if (pid_ > 0 && status_ == -2) kill(pid_, signal);
}

int child_process_t::wait(int timeout_ms) {
    if (status_ != -2) return status_;
    const long long deadline = now_ms() + timeout_ms;
    int raw = 0;
    for (;;) {
        const pid_t done = waitpid(pid_, &raw, WNOHANG);
        if (done == pid_) break;
        const long long left = deadline - now_ms();
        if (left <= 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &raw, 0);
            status_ = -1;
            while (pump(100)) {
            }
            return status_;
        }
        // Output is drained between tries, so a child blocked on a full pipe can still finish.
        pump(static_cast<int>(std::min(left, 20LL)));
    }
    return ended(raw);
}

bool child_process_t::running() {
    if (status_ != -2) return false;
    int raw = 0;
    if (waitpid(pid_, &raw, WNOHANG) != pid_) return true;
    ended(raw);
    return false;
}

// Records the status of a child that has ended, after reading its output to the end.
int child_process_t::ended(int raw) {
    while (pump(1000)) {
    }
    // Example: exit(3) gives 3; a child killed by SIGKILL (9) gives 137.
    status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    return status_;
}

run_result_t run_program(const std::vector<std::string>& argv, const std::vector<std::string>& env, int timeout_ms) {
    // Input is closed first, so a child reading stdin sees end of file.
    child_process_t child(argv, env, true);
    child.close_input();
    const int status = child.wait(timeout_ms);
    return {status, child.out(), child.err()};
}

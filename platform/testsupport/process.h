// Child processes for tests and the tour: started with pipes on all three standard streams, read line
// by line or whole, signalled, and reaped with a time limit.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

class child_process_t {
public:
    // `argv[0]` is a path. With `emulate`, the program is run through the emulator named in the
    // ORVANE_EMULATOR environment variable (set when the build is for another CPU). `env` entries
    // ("NAME=value") are added to the environment.
    child_process_t(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
                    bool emulate = false);
    ~child_process_t();
    child_process_t(const child_process_t&) = delete;
    child_process_t& operator=(const child_process_t&) = delete;

    pid_t pid() const { return pid_; }

    // Next whole line of standard output without its newline; false when none came in time.
    bool read_line(std::string* line, int timeout_ms = 10000);
    // Reads lines until one equals `expected`; the lines passed over are kept in `skipped`.
    bool wait_for_line(const std::string& expected, int timeout_ms = 10000,
                       std::vector<std::string>* skipped = nullptr);
    void write_line(const std::string& line);
    void close_input();
    void send_signal(int signal);

    // Whether the child still runs; once it has ended, wait() gives its status at once.
    bool running();

    // Exit status (0-255), 128 + signal number for a killed child, or -1 when it did not end in time
    // (it is then killed). Standard output and error are read to their end.
    int wait(int timeout_ms = 20000);

    const std::string& out() const { return out_; }
    const std::string& err() const { return err_; }

private:
    bool pump(int timeout_ms);
    int ended(int raw);

    pid_t pid_ = -1;
    int in_ = -1;
    int out_fd_ = -1;
    int err_fd_ = -1;
    std::string out_;
    std::string err_;
    size_t line_cursor_ = 0;
    int status_ = -2;
};

struct run_result_t {
    int status;
    std::string out;
    std::string err;
};

// Runs a program of this build to its end with no input.
run_result_t run_program(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
                         int timeout_ms = 20000);

// The emulator prefix for programs of this build ("" natively).
std::vector<std::string> emulator_prefix();

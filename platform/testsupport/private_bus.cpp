#include "private_bus.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

private_bus_t::private_bus_t(const std::string& config) {
    if (folder_.path().empty()) return;
    // An abstract socket named after the folder: a path under a long TMPDIR would pass the 108 bytes
    // a socket's path may have.
    address_ = "unix:abstract=" + folder_.path().substr(folder_.path().rfind('/') + 1);
    const std::string config_option = "--config-file=" + config;
    const std::string address_option = "--address=" + address_;

    // Ready once the daemon prints its address: it listens by then. (Its socket file appears a moment
    // earlier, when a client connecting would still be refused.)
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) return;
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
        // A test or fuzzer that crashes takes its bus with it; one that died before the request was made
        // has already left this child to another parent.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(127);
        const int quiet = open("/dev/null", O_RDWR);
        dup2(quiet, STDIN_FILENO);
        dup2(quiet, STDOUT_FILENO);
        dup2(quiet, STDERR_FILENO);
        if (ready[1] == 3) {
            fcntl(3, F_SETFD, 0);
        } else {
            dup2(ready[1], 3);
        }
        execlp("dbus-daemon", "dbus-daemon", config_option.c_str(), address_option.c_str(), "--nofork",
               "--print-address=3", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(ready[1]);
    pollfd answer{ready[0], POLLIN, 0};
    char byte = 0;
    const bool printed = poll(&answer, 1, 10000) == 1 && read(ready[0], &byte, 1) == 1;
    close(ready[0]);
    if (!printed) stop();
}

void private_bus_t::stop(int signal) {
    if (pid_ > 0) {
        kill(pid_, signal);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
}

private_bus_t::~private_bus_t() { stop(); }

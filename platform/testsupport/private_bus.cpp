#include "private_bus.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

private_bus_t::private_bus_t(const std::string& config) {
    char pattern[] = "/tmp/orvane-bus.XXXXXX";
    if (mkdtemp(pattern) == nullptr) return;
    folder_ = pattern;
    chmod(folder_.c_str(), 0755);
    const std::string socket = folder_ + "/system_bus_socket";
    address_ = "unix:path=" + socket;
    const std::string config_option = "--config-file=" + config;
    const std::string address_option = "--address=" + address_;

    pid_ = fork();
    if (pid_ == 0) {
        const int quiet = open("/dev/null", O_RDWR);
        dup2(quiet, STDIN_FILENO);
        dup2(quiet, STDOUT_FILENO);
        dup2(quiet, STDERR_FILENO);
        execlp("dbus-daemon", "dbus-daemon", config_option.c_str(), address_option.c_str(), "--nofork",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    // Ready once the socket exists.
    for (int i = 0; i < 500; ++i) {
        struct stat info;
        if (stat(socket.c_str(), &info) == 0) return;
        int raw;
        if (waitpid(pid_, &raw, WNOHANG) == pid_) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    stop();
}

void private_bus_t::stop(int signal) {
    if (pid_ > 0) {
        kill(pid_, signal);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
}

private_bus_t::~private_bus_t() {
    stop();
    if (!folder_.empty()) {
        unlink((folder_ + "/system_bus_socket").c_str());
        rmdir(folder_.c_str());
    }
}

// A private D-Bus daemon that plays the system bus for tests and the tour; never the machine's own.
#pragma once

#include <sys/types.h>

#include <string>

#include "temp_folder.h"

class private_bus_t {
public:
    // Starts dbus-daemon with `config` on an abstract socket named after a new temporary folder.
    explicit private_bus_t(const std::string& config);
    ~private_bus_t();
    private_bus_t(const private_bus_t&) = delete;
    private_bus_t& operator=(const private_bus_t&) = delete;

    bool running() const { return pid_ > 0; }
    // "DBUS_SYSTEM_BUS_ADDRESS=unix:abstract=...", for a child's environment.
    std::string environment() const { return "DBUS_SYSTEM_BUS_ADDRESS=" + address_; }
    const std::string& address() const { return address_; }
    // Ends the bus daemon; SIGKILL ends it without a goodbye to its clients.
    void stop(int signal = 15);

private:
    temp_folder_t folder_{"orvane-bus"};  // its name makes the socket's unique
    pid_t pid_ = -1;
    std::string address_;
};

// Process-wide state of the pairing agent: set at start-up and by signals, read by the request handler.
#pragma once

#include <dbus/dbus.h>

#include <csignal>

extern char* passkey;
extern int delay_seconds;
extern int reject_requests;
extern volatile sig_atomic_t interrupted;
extern volatile sig_atomic_t released;

DBusHandlerResult handle_agent_call(DBusConnection* connection, DBusMessage* message, void* user_data);
// Sets `released` when the bus reports that the Bluetooth daemon has left it.
DBusHandlerResult daemon_exit_filter(DBusConnection* connection, DBusMessage* message, void* user_data);
// The whole run of the program, from its command line to its exit status (main.cpp calls it).
int agent_main(int argc, char** argv);

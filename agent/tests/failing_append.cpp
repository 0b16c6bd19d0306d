// Preloaded into the agent by a test: the Nth call of dbus_message_append_args (ORVANE_FAIL_APPEND, from
// 1) fails, as libdbus's does when it runs out of memory; every other call is libdbus's own.
#include <dbus/dbus.h>

#include <cstdarg>
#include <cstdlib>

namespace {
int calls = 0;
}  // namespace

extern "C" __attribute__((visibility("default"))) dbus_bool_t dbus_message_append_args(DBusMessage* message,
                                                                                       int first_arg_type, ...) {
    const char* failing = std::getenv("ORVANE_FAIL_APPEND");
    if (failing != nullptr && ++calls == std::atoi(failing)) return FALSE;
    va_list arguments;
    va_start(arguments, first_arg_type);
    const dbus_bool_t appended = dbus_message_append_args_valist(message, first_arg_type, arguments);
    va_end(arguments);
    return appended;
}

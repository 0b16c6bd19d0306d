// The agent's request handler fed arbitrary messages (any member, interface, type and arguments)
// under arbitrary settings, answering on a real connection to a private bus; and its daemon-exit
// filter fed NameOwnerChanged signals with arbitrary arguments, sent by a peer or, as only the bus can
// send them, by the bus. An input: a settings byte (1 reject, 2 interrupted, 4 no passkey, 8 a signal
// instead of a method call, 16 NameOwnerChanged to the filter, 32 sent by the bus), the passkey's
// length and bytes, then for the handler the member and the interface; then the arguments.
#include <dbus/dbus.h>

#include <cstdlib>
#include <memory>

#include "agent/agent_state.h"
#include "fuzz_input.h"
#include "platform/testsupport/private_bus.h"

namespace {

std::unique_ptr<private_bus_t> bus;
DBusConnection* connection = nullptr;
dbus_uint32_t next_serial = 1;

const char* const MEMBERS[] = {"RequestPinCode", "RequestPasskey", "RequestConfirmation", "Authorize",
                               "Cancel",         "Release",        "Frobnicate"};
const char* const INTERFACES[] = {"org.kelvo.Agent", "org.kelvo.Other"};

enum argument_kind_t { OBJECT_PATH, STRING, UINT32, INT32, BOOLEAN };
const argument_kind_t ARGUMENT_KINDS[] = {OBJECT_PATH, STRING, UINT32, INT32, BOOLEAN};

void append_arguments(fuzz_input_t& input, DBusMessage* message) {
    DBusMessageIter iter;
    dbus_message_iter_init_append(message, &iter);
    const uint32_t count = input.take_upto(4);
    for (uint32_t i = 0; i < count; ++i) {
        const argument_kind_t kind = input.choose(ARGUMENT_KINDS);
        if (kind == OBJECT_PATH || kind == STRING) {
            std::string text;
            for (uint32_t n = input.take_upto(24); n > 0; --n) text += static_cast<char>(input.take<uint8_t>());
            const char* value = text.c_str();
            // libdbus aborts on malformed text; the bus would never deliver it either.
            if (kind == OBJECT_PATH && dbus_validate_path(value, nullptr)) {
                dbus_message_iter_append_basic(&iter, DBUS_TYPE_OBJECT_PATH, &value);
            } else if (kind == STRING && dbus_validate_utf8(value, nullptr)) {
                dbus_message_iter_append_basic(&iter, DBUS_TYPE_STRING, &value);
            }
        } else if (kind == UINT32) {
            const dbus_uint32_t value = input.take<uint32_t>();
            dbus_message_iter_append_basic(&iter, DBUS_TYPE_UINT32, &value);
        } else if (kind == INT32) {
            const dbus_int32_t value = input.take<int32_t>();
            dbus_message_iter_append_basic(&iter, DBUS_TYPE_INT32, &value);
        } else {
            const dbus_bool_t value = input.take<uint8_t>() & 1;
            dbus_message_iter_append_basic(&iter, DBUS_TYPE_BOOLEAN, &value);
        }
    }
}

void drain() {
    dbus_connection_flush(connection);
    while (dbus_connection_read_write(connection, 0)) {
        DBusMessage* message = dbus_connection_pop_message(connection);
        if (message == nullptr) break;
        dbus_message_unref(message);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    bus = std::make_unique<private_bus_t>(ORVANE_BUS_CONFIG);
    if (!bus->running()) std::abort();
    connection = dbus_connection_open_private(bus->address().c_str(), nullptr);
    if (connection == nullptr || !dbus_bus_register(connection, nullptr)) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_input_t input(data, size);
    const uint8_t settings = input.take<uint8_t>();
    reject_requests = settings & 1;
    interrupted = (settings >> 1) & 1;
    released = 0;
    delay_seconds = 0;  // a wait would only slow the fuzzer down

    std::string secret;
    for (uint32_t n = input.take_upto(12); n > 0; --n) secret += static_cast<char>(input.take<uint8_t>());
    // The program refuses a passkey that is not UTF-8 before it serves.
    if (!dbus_validate_utf8(secret.c_str(), nullptr)) secret = "0000";
    passkey = (settings & 4) ? nullptr : secret.data();

    if (settings & 16) {
        // A peer's signal never ends the run; the bus's may, for the daemon's name alone.
        const bool from_bus = settings & 32;
        DBusMessage* signal =
            dbus_message_new_signal("/org/freedesktop/DBus", "org.freedesktop.DBus", "NameOwnerChanged");
        dbus_message_set_sender(signal, from_bus ? "org.freedesktop.DBus" : dbus_bus_get_unique_name(connection));
        append_arguments(input, signal);
        describe("NameOwnerChanged from %s, arguments \"%s\"", from_bus ? "the bus" : "a peer",
                 dbus_message_get_signature(signal));
        const DBusHandlerResult result = daemon_exit_filter(connection, signal, nullptr);
        if (result != DBUS_HANDLER_RESULT_NOT_YET_HANDLED) __builtin_trap();
        if (released && !from_bus) __builtin_trap();
        dbus_message_unref(signal);
        passkey = nullptr;
        return 0;
    }

    const char* member = input.choose(MEMBERS);
    const char* interface = input.choose(INTERFACES);
    DBusMessage* message = (settings & 8)
                               ? dbus_message_new_signal("/org/kelvo/agent_fuzz", interface, member)
                               : dbus_message_new_method_call(nullptr, "/org/kelvo/agent_fuzz", interface, member);
    dbus_message_set_sender(message, dbus_bus_get_unique_name(connection));
    dbus_message_set_serial(message, next_serial++);
    append_arguments(input, message);
    describe("%s %s on %s, arguments \"%s\"", (settings & 8) ? "signal" : "method call", member, interface,
             dbus_message_get_signature(message));
    if (reject_requests) describe("rejecting");
    if (passkey == nullptr) {
        describe("no passkey");
    } else {
        describe("passkey \"%s\"", passkey);
    }

    const DBusHandlerResult result = handle_agent_call(connection, message, nullptr);
    if (result != DBUS_HANDLER_RESULT_HANDLED && result != DBUS_HANDLER_RESULT_NOT_YET_HANDLED) __builtin_trap();
    dbus_message_unref(message);
    drain();
    passkey = nullptr;
    return 0;
}

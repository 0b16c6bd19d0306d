// Answers to the Bluetooth daemon's requests on the agent object, from the command line alone.
#include <sys/select.h>

#include <csignal>

#include <cctype>
#include <cstdint>
#include <cstdio>

#include "agent_state.h"

namespace {

constexpr const char* AGENT_INTERFACE = "org.kelvo.Agent";
constexpr const char* REJECTED_ERROR = "org.kelvo.Error.Rejected";

// libc's strtoul in base 10 where unsigned long has 32 bits: white space and a sign are accepted,
// conversion stops at the first non-digit, and a magnitude beyond 32 bits gives the largest value.
#if defined(__clang__)
// A leading '-' gives the magnitude's negation modulo 2^32, as strtoul's does: a wrap on purpose.
__attribute__((no_sanitize("unsigned-integer-overflow")))
#endif
uint32_t
passkey_number(const char* text) {
    while (std::isspace(static_cast<unsigned char>(*text))) ++text;
    const bool negative = *text == '-';
    if (*text == '-' || *text == '+') ++text;
    uint64_t magnitude = 0;
    for (; std::isdigit(static_cast<unsigned char>(*text)); ++text) {
        magnitude = magnitude * 10 + static_cast<uint64_t>(*text - '0');
        if (magnitude > UINT32_MAX) return UINT32_MAX;
    }
    const auto value = static_cast<uint32_t>(magnitude);
    return negative ? 0u - value : value;
}

DBusHandlerResult out_of_memory() {
    std::fprintf(stderr, "Can't create reply message\n");
    return DBUS_HANDLER_RESULT_NEED_MEMORY;
}

// An answer libdbus could not queue is reported like one it could not create, and the request stays to
// be handled again: otherwise the daemon would wait for an answer that never leaves.
DBusHandlerResult send_reply(DBusConnection* connection, DBusMessage* reply) {
    const bool queued = dbus_connection_send(connection, reply, nullptr);
    dbus_message_unref(reply);
    if (!queued) return out_of_memory();
    dbus_connection_flush(connection);
    return DBUS_HANDLER_RESULT_HANDLED;
}

// Without a trailing newline, as the scripts that read the agent's output expect it.
DBusHandlerResult invalid_arguments(const char* method) {
    std::fprintf(stderr, "Invalid arguments for %s method", method);
    return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
}

// Starts the answer to a request that rejection applies to: false when the request has already been
// answered with the rejection error (or could not be), with `result` set.
bool start_answer(DBusConnection* connection, DBusMessage* message, DBusMessage** reply, DBusHandlerResult* result) {
    if (reject_requests) {
        DBusMessage* error = dbus_message_new_error(message, REJECTED_ERROR, "");
        *result = error == nullptr ? out_of_memory() : send_reply(connection, error);
        return false;
    }
    *reply = dbus_message_new_method_return(message);
    if (*reply == nullptr) {
        *result = out_of_memory();
        return false;
    }
    return true;
}

// A caught SIGTERM or SIGINT cuts the wait short and the answer still goes out. The stop signals stay
// blocked from the flag test until the wait begins, so one that comes just before it is not lost.
void wait_if_asked() {
    if (delay_seconds == 0) return;
    std::printf("Waiting for %d seconds\n", delay_seconds);
    sigset_t stop_signals, previous;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    sigprocmask(SIG_BLOCK, &stop_signals, &previous);
    if (!interrupted) {
        const timespec delay{delay_seconds, 0};
        pselect(0, nullptr, nullptr, nullptr, &delay, &previous);
    }
    sigprocmask(SIG_SETMASK, &previous, nullptr);
}

// RequestPinCode answers the passkey as text, RequestPasskey as a number read after the wait.
DBusHandlerResult request_secret(DBusConnection* connection, DBusMessage* message, bool as_number) {
    if (passkey == nullptr) return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
    const char* device = nullptr;
    if (!dbus_message_get_args(message, nullptr, DBUS_TYPE_OBJECT_PATH, &device, DBUS_TYPE_INVALID)) {
        return invalid_arguments(as_number ? "RequestPasskey" : "RequestPinCode");
    }
    DBusMessage* reply = nullptr;
    DBusHandlerResult result;
    if (!start_answer(connection, message, &reply, &result)) return result;
    std::printf(as_number ? "Passkey request for device %s\n" : "Pincode request for device %s\n", device);
    wait_if_asked();
    const dbus_uint32_t number = as_number ? passkey_number(passkey) : 0;
    const bool built = as_number ? dbus_message_append_args(reply, DBUS_TYPE_UINT32, &number, DBUS_TYPE_INVALID)
                                 : dbus_message_append_args(reply, DBUS_TYPE_STRING, &passkey, DBUS_TYPE_INVALID);
    // An answer without its secret would tell the daemon nothing; it is not sent.
    if (!built) {
        dbus_message_unref(reply);
        return out_of_memory();
    }
    return send_reply(connection, reply);
}

DBusHandlerResult request_pin_code(DBusConnection* connection, DBusMessage* message) {
    return request_secret(connection, message, false);
}

DBusHandlerResult request_passkey(DBusConnection* connection, DBusMessage* message) {
    return request_secret(connection, message, true);
}

DBusHandlerResult request_confirmation(DBusConnection* connection, DBusMessage* message) {
    const char* device = nullptr;
    dbus_uint32_t value = 0;
    if (!dbus_message_get_args(message, nullptr, DBUS_TYPE_OBJECT_PATH, &device, DBUS_TYPE_UINT32, &value,
                               DBUS_TYPE_INVALID)) {
        // Named RequestPasskey in the message, as the agent has always reported it; callers match it.
        return invalid_arguments("RequestPasskey");
    }
    DBusMessage* reply = nullptr;
    DBusHandlerResult result;
    if (!start_answer(connection, message, &reply, &result)) return result;
    std::printf("Confirmation request of %u for device %s\n", value, device);
    wait_if_asked();
    return send_reply(connection, reply);
}

DBusHandlerResult authorize(DBusConnection* connection, DBusMessage* message) {
    const char* device = nullptr;
    const char* uuid = nullptr;
    if (!dbus_message_get_args(message, nullptr, DBUS_TYPE_OBJECT_PATH, &device, DBUS_TYPE_STRING, &uuid,
                               DBUS_TYPE_INVALID)) {
        return invalid_arguments("Authorize");
    }
    DBusMessage* reply = nullptr;
    DBusHandlerResult result;
    if (!start_answer(connection, message, &reply, &result)) return result;
    std::printf("Authorizing request for %s\n", device);
    return send_reply(connection, reply);
}

DBusHandlerResult cancel(DBusConnection* connection, DBusMessage* message) {
    // "passkey Confirm" is the name this message has always carried for Cancel; callers match it.
    if (!dbus_message_get_args(message, nullptr, DBUS_TYPE_INVALID)) return invalid_arguments("passkey Confirm");
    std::printf("Request canceled\n");
    DBusMessage* reply = dbus_message_new_method_return(message);
    if (reply == nullptr) return out_of_memory();
    return send_reply(connection, reply);
}

DBusHandlerResult release(DBusConnection* connection, DBusMessage* message) {
    if (!dbus_message_get_args(message, nullptr, DBUS_TYPE_INVALID)) return invalid_arguments("Release");
    if (!interrupted) std::fprintf(stderr, "Agent has been released\n");
    released = 1;
    DBusMessage* reply = dbus_message_new_method_return(message);
    if (reply == nullptr) return out_of_memory();
    return send_reply(connection, reply);
}

struct agent_method_t {
    const char* member;
    DBusHandlerResult (*handle)(DBusConnection*, DBusMessage*);
};

constexpr agent_method_t AGENT_METHODS[] = {
    {"RequestPinCode", request_pin_code},
    {"RequestPasskey", request_passkey},
    {"RequestConfirmation", request_confirmation},
    {"Authorize", authorize},
    {"Cancel", cancel},
    {"Release", release},
};

}  // namespace

DBusHandlerResult handle_agent_call(DBusConnection* connection, DBusMessage* message, void* /*user_data*/) {
    for (const agent_method_t& method : AGENT_METHODS) {
        if (dbus_message_is_method_call(message, AGENT_INTERFACE, method.member)) {
            return method.handle(connection, message);
        }
    }
    return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
}

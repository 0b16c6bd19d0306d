// agent: a Bluetooth pairing agent that answers the daemon's requests from its command line.
#include <getopt.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "agent_state.h"

namespace {

constexpr const char* VERSION = "4.93";
constexpr const char* USAGE = "Usage:\n\tagent [--adapter adapter-path] [--path agent-path] <passkey> [<device>]\n";
constexpr const char* SHORT_OPTIONS = "+a:p:c:d:rh";
const option LONG_OPTIONS[] = {
    {"adapter", required_argument, nullptr, 'a'},
    {"path", required_argument, nullptr, 'p'},
    // Spelt this way on purpose: scripts pass it (or a prefix of it) as it has always been spelt.
    {"capabilites", required_argument, nullptr, 'c'},
    {"delay", required_argument, nullptr, 'd'},
    {"reject", no_argument, nullptr, 'r'},
    {"help", no_argument, nullptr, 'h'},
    {nullptr, 0, nullptr, 0},
};

constexpr const char* DAEMON_NAME = "org.kelvo";
constexpr const char* MANAGER_INTERFACE = "org.kelvo.Manager";
constexpr const char* ADAPTER_INTERFACE = "org.kelvo.Adapter";
constexpr const char* BUS_INTERFACE = "org.freedesktop.DBus";
constexpr const char* BUS_NAME = "org.freedesktop.DBus";
constexpr size_t TEXT_BUFFER_SIZE = 128;

const DBusObjectPathVTable agent_object_table = {nullptr, handle_agent_call, nullptr, nullptr, nullptr, nullptr};

// What the main routine owns for the life of the process; released in one place.
struct agent_run_t {
    const char* adapter_id = nullptr;
    char* agent_path = nullptr;
    const char* capability = "DisplayYesNo";
    char* device = nullptr;
    char* adapter_path = nullptr;
    DBusConnection* connection = nullptr;
};

int finish(agent_run_t* run, int status) {
    std::free(run->adapter_path);
    std::free(run->agent_path);
    std::free(run->device);
    std::free(passkey);
    passkey = nullptr;
    if (run->connection != nullptr) dbus_connection_unref(run->connection);
    return status;
}

// A heap copy of `text`. Out of memory the run cannot go on, and says so before it ends.
char* copy_text(const char* text) {
    char* copy = strdup(text);
    if (copy == nullptr) std::fprintf(stderr, "Can't allocate memory\n");
    return copy;
}

void show_usage() {
    std::printf("Bluetooth agent ver %s\n\n", VERSION);
    std::printf("%s\n", USAGE);
}

void on_stop_signal(int /*signal*/) { interrupted = 1; }

void print_error_text(DBusError* error) {
    if (dbus_error_is_set(error)) {
        std::fprintf(stderr, "%s\n", error->message);
        dbus_error_free(error);
    }
}

// libdbus ends the whole process when handed text that is not UTF-8, so every string from the command
// line that reaches the bus is checked before anything is sent.
bool is_utf8(const char* what, const char* text) {
    if (text == nullptr || dbus_validate_utf8(text, nullptr)) return true;
    std::fprintf(stderr, "Invalid %s: not valid UTF-8\n", what);
    return false;
}

// A call whose arguments could not be appended (libdbus ran out of memory) is never sent: without them the
// daemon could not tell which agent it is, and a pairing agent would wait for requests that never come.
// Reported as the call that could not be made.
void drop_unbuilt_call(DBusMessage* call) {
    dbus_message_unref(call);
    std::fprintf(stderr, "Can't allocate new method call\n");
}

char* find_adapter_path(DBusConnection* connection, const char* adapter_id) {
    DBusMessage* call = dbus_message_new_method_call(DAEMON_NAME, "/", MANAGER_INTERFACE,
                                                     adapter_id ? "FindAdapter" : "DefaultAdapter");
    if (call == nullptr) {
        std::fprintf(stderr, "Can't allocate new method call\n");
        return nullptr;
    }
    if (adapter_id != nullptr && !dbus_message_append_args(call, DBUS_TYPE_STRING, &adapter_id, DBUS_TYPE_INVALID)) {
        drop_unbuilt_call(call);
        return nullptr;
    }

    DBusError error;
    dbus_error_init(&error);
    DBusMessage* reply = dbus_connection_send_with_reply_and_block(connection, call, -1, &error);
    dbus_message_unref(call);
    if (reply == nullptr) {
        if (adapter_id != nullptr) {
            std::fprintf(stderr, "Can't find adapter %s\n", adapter_id);
        } else {
            std::fprintf(stderr, "Can't get default adapter\n");
        }
        print_error_text(&error);
        return nullptr;
    }

    const char* path = nullptr;
    if (!dbus_message_get_args(reply, &error, DBUS_TYPE_OBJECT_PATH, &path, DBUS_TYPE_INVALID)) {
        std::fprintf(stderr, "Can't get reply arguments\n");
        print_error_text(&error);
        dbus_message_unref(reply);
        return nullptr;
    }
    char* copy = copy_text(path);
    dbus_message_unref(reply);
    dbus_connection_flush(connection);
    return copy;
}

DBusMessage* adapter_call(const agent_run_t& run, const char* method) {
    DBusMessage* call = dbus_message_new_method_call(DAEMON_NAME, run.adapter_path, ADAPTER_INTERFACE, method);
    if (call == nullptr) std::fprintf(stderr, "Can't allocate new method call\n");
    return call;
}

bool create_paired_device(const agent_run_t& run) {
    DBusMessage* call = adapter_call(run, "CreatePairedDevice");
    if (call == nullptr) return false;
    if (!dbus_message_append_args(call, DBUS_TYPE_STRING, &run.device, DBUS_TYPE_OBJECT_PATH, &run.agent_path,
                                  DBUS_TYPE_STRING, &run.capability, DBUS_TYPE_INVALID)) {
        drop_unbuilt_call(call);
        return false;
    }
    const bool queued = dbus_connection_send(run.connection, call, nullptr);
    dbus_message_unref(call);
    if (!queued) {
        std::fprintf(stderr, "Not enough memory for message send\n");
        return false;
    }
    dbus_connection_flush(run.connection);
    return true;
}

// Sends a built adapter call and waits for its reply; false, after the failure message and the daemon's
// error text, when none came.
bool send_adapter_call(const agent_run_t& run, DBusMessage* call, const char* failure) {
    DBusError error;
    dbus_error_init(&error);
    DBusMessage* reply = dbus_connection_send_with_reply_and_block(run.connection, call, -1, &error);
    dbus_message_unref(call);
    if (reply == nullptr) {
        std::fprintf(stderr, "%s\n", failure);
        print_error_text(&error);
        return false;
    }
    dbus_message_unref(reply);
    dbus_connection_flush(run.connection);
    return true;
}

// RegisterAgent(agent path, capability).
bool register_agent(const agent_run_t& run) {
    DBusMessage* call = adapter_call(run, "RegisterAgent");
    if (call == nullptr) return false;
    if (!dbus_message_append_args(call, DBUS_TYPE_OBJECT_PATH, &run.agent_path, DBUS_TYPE_STRING, &run.capability,
                                  DBUS_TYPE_INVALID)) {
        drop_unbuilt_call(call);
        return false;
    }
    return send_adapter_call(run, call, "Can't register agent");
}

// UnregisterAgent(agent path).
bool unregister_agent(const agent_run_t& run) {
    DBusMessage* call = adapter_call(run, "UnregisterAgent");
    if (call == nullptr) return false;
    if (!dbus_message_append_args(call, DBUS_TYPE_OBJECT_PATH, &run.agent_path, DBUS_TYPE_INVALID)) {
        drop_unbuilt_call(call);
        return false;
    }
    return send_adapter_call(run, call, "Can't unregister agent");
}

}  // namespace

DBusHandlerResult daemon_exit_filter(DBusConnection* /*connection*/, DBusMessage* message, void* /*user_data*/) {
    if (!dbus_message_is_signal(message, BUS_INTERFACE, "NameOwnerChanged")) {
        return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
    }
    // Any peer may send a signal with this name; only the bus itself can send it as BUS_NAME, so a
    // peer's copy is not taken as the daemon's departure.
    if (!dbus_message_has_sender(message, BUS_NAME)) return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
    const char* name = nullptr;
    const char* old_owner = nullptr;
    const char* new_owner = nullptr;
    if (!dbus_message_get_args(message, nullptr, DBUS_TYPE_STRING, &name, DBUS_TYPE_STRING, &old_owner,
                               DBUS_TYPE_STRING, &new_owner, DBUS_TYPE_INVALID)) {
        // The bus always sends three strings, so this is for a bus that does not. Scripts match the
        // text as it is, without a newline.
        std::fprintf(stderr, "Invalid arguments for NameOwnerChanged signal");
        return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
    }
    if (std::strcmp(name, DAEMON_NAME) == 0 && new_owner[0] == '\0') {
        std::fprintf(stderr, "Agent has been terminated\n");
        released = 1;
    }
    return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
}

namespace {

void install_stop_signals() {
    struct sigaction action;
    std::memset(&action, 0, sizeof(action));
    action.sa_flags = SA_NOCLDSTOP;
    action.sa_handler = on_stop_signal;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

// Reads the options into `run`; returns -1 to go on, or the exit status.
int read_options(int argc, char** argv, agent_run_t* run) {
    int letter;
    while ((letter = getopt_long(argc, argv, SHORT_OPTIONS, LONG_OPTIONS, nullptr)) != -1) {
        switch (letter) {
            case 'a': run->adapter_id = optarg; break;
            case 'p':
                // libdbus aborts on a malformed object path, so the whole path is checked, not only its "/".
                if (optarg[0] != '/' || !dbus_validate_path(optarg, nullptr)) {
                    std::fprintf(stderr, "Invalid path\n");
                    return 1;
                }
                std::free(run->agent_path);
                // Without its copy the agent would serve at the default path instead of the one asked for.
                run->agent_path = copy_text(optarg);
                if (run->agent_path == nullptr) return 1;
                break;
            case 'c': run->capability = optarg; break;
            case 'd':
                // Read as the platform's tools read their numbers, the same on every ABI: beyond the 32-bit
                // range the nearest end of it (atoi wrapped on one ABI and saturated on another). A
                // negative delay would be an unbounded wait: it means no wait at all.
                delay_seconds =
                    static_cast<int>(std::clamp<long long>(std::strtoll(optarg, nullptr, 10), 0, INT32_MAX));
                break;
            case 'r': reject_requests = 1; break;
            case 'h': show_usage(); return 0;
            default: return 1;
        }
    }
    return -1;
}

}  // namespace

char* passkey = nullptr;
int delay_seconds = 0;
int reject_requests = 0;
volatile sig_atomic_t interrupted = 0;
volatile sig_atomic_t released = 0;

int agent_main(int argc, char** argv) {
    // Request lines are read by scripts as they happen.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    agent_run_t run;

    char default_path[TEXT_BUFFER_SIZE];
    std::snprintf(default_path, sizeof(default_path), "/org/kelvo/agent_%d", static_cast<int>(getpid()));

    const int options_status = read_options(argc, argv, &run);
    if (options_status >= 0) return finish(&run, options_status);

    if (optind >= argc) {
        show_usage();
        return finish(&run, 1);
    }
    passkey = copy_text(argv[optind]);
    if (passkey == nullptr) return finish(&run, 1);
    if (optind + 1 < argc && (run.device = copy_text(argv[optind + 1])) == nullptr) return finish(&run, 1);
    if (run.agent_path == nullptr && (run.agent_path = copy_text(default_path)) == nullptr) return finish(&run, 1);
    if (!is_utf8("passkey", passkey) || !is_utf8("device", run.device) || !is_utf8("capability", run.capability) ||
        !is_utf8("adapter", run.adapter_id)) {
        return finish(&run, 1);
    }

    run.connection = dbus_bus_get(DBUS_BUS_SYSTEM, nullptr);
    if (run.connection == nullptr) {
        // This message and the filter's below end without a newline; scripts match them as they are.
        std::fprintf(stderr, "Can't get on system bus");
        return finish(&run, 1);
    }
    // Losing the bus ends the dispatch loop and the shutdown runs, instead of libdbus exiting for us.
    dbus_connection_set_exit_on_disconnect(run.connection, FALSE);

    run.adapter_path = find_adapter_path(run.connection, run.adapter_id);
    if (run.adapter_path == nullptr) return finish(&run, 1);

    if (!dbus_connection_register_object_path(run.connection, run.agent_path, &agent_object_table, nullptr)) {
        std::fprintf(stderr, "Can't register object path for agent\n");
        return finish(&run, 1);
    }

    if (run.device != nullptr) {
        if (!create_paired_device(run)) return finish(&run, 1);
    } else if (!register_agent(run)) {
        return finish(&run, 1);
    }

    if (!dbus_connection_add_filter(run.connection, daemon_exit_filter, nullptr, nullptr)) {
        std::fprintf(stderr, "Can't add signal filter");
    }
    char match_rule[TEXT_BUFFER_SIZE];
    std::snprintf(match_rule, sizeof(match_rule), "interface=%s,member=NameOwnerChanged,arg0=%s", BUS_INTERFACE,
                  DAEMON_NAME);
    dbus_bus_add_match(run.connection, match_rule, nullptr);

    install_stop_signals();

    while (!interrupted && !released) {
        if (!dbus_connection_read_write_dispatch(run.connection, 500)) break;
    }

    if (!released && run.device == nullptr && unregister_agent(run)) {
        dbus_connection_unregister_object_path(run.connection, run.agent_path);
    }
    return finish(&run, 0);
}

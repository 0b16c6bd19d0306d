// A simulated Bluetooth daemon for development machines. It owns "org.kelvo" on the bus given by
// DBUS_SYSTEM_BUS_ADDRESS, answers the adapter methods an agent uses, and is driven line by line on
// standard input; everything it sees and gets back is reported line by line on standard output.
//
// Options:
//   --adapters ID[,ID...]      adapters FindAdapter knows (default hci0); each lives at /org/kelvo/ID
//   --default-adapter ID|none  what DefaultAdapter answers (default: the first adapter)
//   --bad-adapter-reply        adapter lookups answer a string instead of an object path
//   --register-error NAME      RegisterAgent is answered with error NAME
//   --unregister-error NAME    UnregisterAgent is answered with error NAME
//   --register-silent          RegisterAgent is never answered
//
// Commands (arguments typed as o:PATH, s:TEXT, u:NUMBER, i:NUMBER, b:0|1):
//   call METHOD [ARG...]       calls org.kelvo.Agent.METHOD on the registered agent and reports
//                              "reply METHOD [ARG...]" or "error METHOD NAME: TEXT"
//   call-on INTERFACE METHOD [ARG...]   the same on another interface
//   signal MEMBER [ARG...]     sends signal org.freedesktop.DBus.MEMBER to the agent alone
//   broadcast MEMBER [ARG...]  sends the same signal to every peer whose match rule takes it
//   signal-agent MEMBER [ARG...]  sends signal org.kelvo.Agent.MEMBER from the agent's path to it
//   release-name               gives up "org.kelvo" and reports "released-name"
//   echo TEXT                  reports TEXT (a marker: everything before it has been reported)
// Reports: "ready", "method NAME [ARG...]" for every call it receives, and the call results above.
#include <dbus/dbus.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Requested at startup without queueing, and given up by the release-name command.
constexpr const char* DAEMON_NAME = "org.kelvo";
// Error name for a DefaultAdapter or FindAdapter call that has no adapter to return.
constexpr const char* NO_SUCH_ADAPTER = "org.kelvo.Error.NoSuchAdapter";

// Holds the state shared by option parsing, the bus message filter and the stdin command loop.
// main owns the one instance and hands it to the filter as user data.
struct daemon_t {
    DBusConnection* connection = nullptr;
    // --adapters replaces this list, and it does not extend it.
    std::vector<std::string> adapters{"hci0"};
    // When empty, DefaultAdapter answers NoSuchAdapter. main fills it after option parsing.
    std::string default_adapter;
    bool bad_adapter_reply = false;
    std::string register_error;
    std::string unregister_error;
    bool register_silent = false;
    std::string agent_name;  // unique bus name of the agent that registered or asked to pair
    // Object path the agent supplied. Calls and agent-interface signals are addressed to it.
    std::string agent_path;
};

void report(const std::string& line) {
    // Flushing every line lets a program reading a pipe see each report at once, because stdout is
    // fully buffered when it is not a terminal.
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

// Appends "o:/path"-style arguments; false for a malformed one.
bool append_arguments(DBusMessage* message, const std::vector<std::string>& words, size_t first) {
    DBusMessageIter iter;
    dbus_message_iter_init_append(message, &iter);
    for (size_t i = first; i < words.size(); ++i) {
        const std::string& word = words[i];
        // Every word needs a type letter and a colon, so "s:" is a valid empty string. On failure
        // the message may be half filled, and the caller discards it.
        if (word.size() < 2 || word[1] != ':') return false;
        const std::string value = word.substr(2);
        const char* text = value.c_str();
        switch (word[0]) {
            case 'o':
                // An invalid path or invalid UTF-8 fails the whole command as bad arguments.
                if (!dbus_validate_path(text, nullptr)) return false;
                dbus_message_iter_append_basic(&iter, DBUS_TYPE_OBJECT_PATH, &text);
                break;
            case 's':
                if (!dbus_validate_utf8(text, nullptr)) return false;
                dbus_message_iter_append_basic(&iter, DBUS_TYPE_STRING, &text);
                break;
            case 'u': {
                // No error check: text with no digits becomes 0.
                const dbus_uint32_t number = static_cast<dbus_uint32_t>(std::strtoul(text, nullptr, 10));
                dbus_message_iter_append_basic(&iter, DBUS_TYPE_UINT32, &number);
                break;
            }
            case 'i': {
                const dbus_int32_t number = static_cast<dbus_int32_t>(std::strtol(text, nullptr, 10));
                dbus_message_iter_append_basic(&iter, DBUS_TYPE_INT32, &number);
                break;
            }
            case 'b': {
                // Only "1" is true; "0", "true" and anything else give false.
                const dbus_bool_t flag = value == "1";
                dbus_message_iter_append_basic(&iter, DBUS_TYPE_BOOLEAN, &flag);
                break;
            }
            default: return false;
        }
    }
    return true;
}

// Renders arguments in the same TYPE:VALUE notation that commands use, each preceded by a space.
// Any other type shows as "?:" plus its type code, so a boolean appears as " ?:b" with no value.
std::string describe_arguments(DBusMessage* message) {
    std::string out;
    DBusMessageIter iter;
    if (!dbus_message_iter_init(message, &iter)) return out;
    do {
        const int type = dbus_message_iter_get_arg_type(&iter);
        if (type == DBUS_TYPE_STRING || type == DBUS_TYPE_OBJECT_PATH) {
            const char* text = nullptr;
            dbus_message_iter_get_basic(&iter, &text);
            out += std::string(" ") + (type == DBUS_TYPE_STRING ? "s:" : "o:") + text;
        } else if (type == DBUS_TYPE_UINT32) {
            dbus_uint32_t number = 0;
            dbus_message_iter_get_basic(&iter, &number);
            out += " u:" + std::to_string(number);
        } else if (type == DBUS_TYPE_INT32) {
            dbus_int32_t number = 0;
            dbus_message_iter_get_basic(&iter, &number);
            out += " i:" + std::to_string(number);
        } else {
            out += " ?:" + std::string(1, static_cast<char>(type));
        }
    } while (dbus_message_iter_next(&iter));
    return out;
}

// Takes ownership of the message and flushes at once. Replies, errors and signals all go out
// before the next stdin command runs.
void answer(daemon_t& d, DBusMessage* reply) {
    dbus_connection_send(d.connection, reply, nullptr);
    dbus_connection_flush(d.connection);
    dbus_message_unref(reply);
}

void answer_adapter(daemon_t& d, DBusMessage* call, const std::string& adapter) {
    if (adapter.empty()) {
        answer(d, dbus_message_new_error(call, NO_SUCH_ADAPTER, "No such adapter"));
        return;
    }
    // For example, hci0 is answered with /org/kelvo/hci0. --bad-adapter-reply sends the same text
    // typed as a string.
    const std::string path = "/org/kelvo/" + adapter;
    const char* text = path.c_str();
    DBusMessage* reply = dbus_message_new_method_return(call);
    dbus_message_append_args(reply, d.bad_adapter_reply ? DBUS_TYPE_STRING : DBUS_TYPE_OBJECT_PATH, &text,
                             DBUS_TYPE_INVALID);
    answer(d, reply);
}

void remember_agent(daemon_t& d, DBusMessage* call, const char* path) {
    // A later registration or pairing request overwrites the earlier agent.
    d.agent_name = dbus_message_get_sender(call);
    d.agent_path = path;
}

void answer_or_fail(daemon_t& d, DBusMessage* call, const std::string& error) {
    // An empty error name means an empty successful reply.
    answer(d, error.empty() ? dbus_message_new_method_return(call)
                            : dbus_message_new_error(call, error.c_str(), "Refused by the simulated daemon"));
}

// Runs as a connection filter, so it sees every incoming message. Messages it does not answer
// return NOT_YET_HANDLED and are left to the rest of libdbus.
DBusHandlerResult on_message(DBusConnection*, DBusMessage* message, void* data) {
    auto& d = *static_cast<daemon_t*>(data);
    if (dbus_message_get_type(message) != DBUS_MESSAGE_TYPE_METHOD_CALL) return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
    const std::string member = dbus_message_get_member(message) ? dbus_message_get_member(message) : "";
    // Every method call is reported before dispatch, including ones that end up unanswered.
    report(std::string("method ") + dbus_message_get_path(message) + " " + member + describe_arguments(message));

    const char* first = nullptr;
    DBusMessageIter iter;
    // first is set only when the first argument is a string or an object path. FindAdapter and
    // RegisterAgent calls without such an argument fall through as unhandled.
    if (dbus_message_iter_init(message, &iter) && (dbus_message_iter_get_arg_type(&iter) == DBUS_TYPE_STRING ||
                                                   dbus_message_iter_get_arg_type(&iter) == DBUS_TYPE_OBJECT_PATH)) {
        dbus_message_iter_get_basic(&iter, &first);
    }
    if (dbus_message_is_method_call(message, "org.kelvo.Manager", "DefaultAdapter")) {
        answer_adapter(d, message, d.default_adapter);
    } else if (dbus_message_is_method_call(message, "org.kelvo.Manager", "FindAdapter") && first != nullptr) {
        bool known = false;
        // Exact match only: "hci1" is unknown unless --adapters lists it.
        for (const std::string& adapter : d.adapters) known = known || adapter == first;
        answer_adapter(d, message, known ? first : "");
    } else if (dbus_message_is_method_call(message, "org.kelvo.Adapter", "RegisterAgent") && first != nullptr) {
        // The agent is remembered before the answer, so a refused or never-answered registration
        // still becomes the target of later commands.
        remember_agent(d, message, first);
        // With --register-silent the caller gets no reply at all.
        if (!d.register_silent) answer_or_fail(d, message, d.register_error);
    } else if (dbus_message_is_method_call(message, "org.kelvo.Adapter", "UnregisterAgent")) {
        answer_or_fail(d, message, d.unregister_error);
    } else if (dbus_message_is_method_call(message, "org.kelvo.Adapter", "CreatePairedDevice")) {
        // Copies the iterator so that first stays untouched while the second argument, the agent's
        // path, is read.
        DBusMessageIter second = iter;
        const char* path = nullptr;
        if (dbus_message_iter_next(&second) && dbus_message_iter_get_arg_type(&second) == DBUS_TYPE_OBJECT_PATH) {
            dbus_message_iter_get_basic(&second, &path);
            remember_agent(d, message, path);
        }
        // Every pairing request gets this same device path.
        const std::string device = "/org/kelvo/hci0/dev_paired";
        const char* text = device.c_str();
        DBusMessage* reply = dbus_message_new_method_return(message);
        dbus_message_append_args(reply, DBUS_TYPE_OBJECT_PATH, &text, DBUS_TYPE_INVALID);
        answer(d, reply);
    } else {
        return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
    }
    return DBUS_HANDLER_RESULT_HANDLED;
}

void call_agent(daemon_t& d, const std::string& interface, const std::vector<std::string>& words, size_t first) {
    // The method name sits just before the first argument: for "call Foo", first is 2 and words[1]
    // is "Foo".
    const std::string& method = words[first - 1];
    if (d.agent_name.empty()) {
        report("error " + method + " no agent registered");
        return;
    }
    DBusMessage* call =
        dbus_message_new_method_call(d.agent_name.c_str(), d.agent_path.c_str(), interface.c_str(), method.c_str());
    if (call == nullptr || !append_arguments(call, words, first)) {
        if (call) dbus_message_unref(call);
        report("error " + method + " bad arguments");
        return;
    }
    DBusError error;
    dbus_error_init(&error);
    // Blocks for up to 60 seconds. During that time, stdin is not read and the bus is not
    // dispatched.
    DBusMessage* reply = dbus_connection_send_with_reply_and_block(d.connection, call, 60000, &error);
    dbus_message_unref(call);
    if (reply == nullptr) {
        std::string text = error.message ? error.message : "";
        while (!text.empty() && text.back() == '\n') text.pop_back();
        report("error " + method + " " + error.name + ": " + text);
        dbus_error_free(&error);
        return;
    }
    report("reply " + method + describe_arguments(reply));
    dbus_message_unref(reply);
}

// Decides the signal's interface and path, and whether it is addressed to the agent or left for
// match rules.
enum class signal_kind_t { bus_to_agent, bus_broadcast, agent_interface };

// Signals on the bus's interface are sent as this peer, as any peer on the bus could forge them.
void send_signal(daemon_t& d, const std::vector<std::string>& words, signal_kind_t kind) {
    const bool on_agent_interface = kind == signal_kind_t::agent_interface;
    DBusMessage* signal =
        on_agent_interface ? dbus_message_new_signal(d.agent_path.empty() ? "/" : d.agent_path.c_str(),
                                                     "org.kelvo.Agent", words[1].c_str())
                           : dbus_message_new_signal("/org/freedesktop/DBus", "org.freedesktop.DBus", words[1].c_str());
    // Every kind, broadcast included, needs a remembered agent first.
    if (signal == nullptr || d.agent_name.empty() || !append_arguments(signal, words, 2)) {
        if (signal) dbus_message_unref(signal);
        report("error signal bad arguments");
        return;
    }
    // A broadcast has no destination, so the bus delivers it to each peer whose match rule takes
    // it.
    if (kind != signal_kind_t::bus_broadcast) dbus_message_set_destination(signal, d.agent_name.c_str());
    answer(d, signal);
    report("sent " + words[1]);
}

void run_command(daemon_t& d, const std::string& line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    // Splitting on whitespace means an argument can never contain a space.
    for (std::string word; in >> word;) words.push_back(word);
    // An argument that is an empty string is written "s:" and survives the split.
    if (words.empty()) return;
    // Each command needs its minimum word count. A shorter line, such as a bare "call", is
    // reported as unknown.
    if (words[0] == "call" && words.size() >= 2) {
        call_agent(d, "org.kelvo.Agent", words, 2);
    } else if (words[0] == "call-on" && words.size() >= 3) {
        call_agent(d, words[1], words, 3);
    } else if (words[0] == "signal" && words.size() >= 2) {
        send_signal(d, words, signal_kind_t::bus_to_agent);
    } else if (words[0] == "broadcast" && words.size() >= 2) {
        send_signal(d, words, signal_kind_t::bus_broadcast);
    } else if (words[0] == "signal-agent" && words.size() >= 2) {
        send_signal(d, words, signal_kind_t::agent_interface);
    } else if (words[0] == "echo") {
        // Reports the raw text after the first space, so inner spacing survives. A bare "echo"
        // reports an empty line.
        report(line.substr(line.find(' ') == std::string::npos ? line.size() : line.find(' ') + 1));
    } else if (words[0] == "release-name") {
        dbus_bus_release_name(d.connection, DAEMON_NAME, nullptr);
        dbus_connection_flush(d.connection);
        report("released-name");
    } else {
        report("unknown command " + line);
    }
}

bool read_options(int argc, char** argv, daemon_t& d) {
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        // A value option in the last position has no value and falls through to the unknown-option
        // error.
        const bool has_value = i + 1 < argc;
        if (option == "--adapters" && has_value) {
            d.adapters.clear();
            std::istringstream list(argv[++i]);
            // A list such as "a,,b" yields an empty id in the middle.
            for (std::string id; std::getline(list, id, ',');) d.adapters.push_back(id);
        } else if (option == "--default-adapter" && has_value) {
            d.default_adapter = argv[++i];
            if (d.default_adapter == "none") d.default_adapter = "";
            continue;
        } else if (option == "--bad-adapter-reply") {
            d.bad_adapter_reply = true;
        } else if (option == "--register-error" && has_value) {
            d.register_error = argv[++i];
        } else if (option == "--register-silent") {
            d.register_silent = true;
        } else if (option == "--unregister-error" && has_value) {
            d.unregister_error = argv[++i];
        } else {
            std::fprintf(stderr, "btdaemon: unknown option %s\n", option.c_str());
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    daemon_t d;
    // Marks "not given", which is distinct from "none", which becomes empty. Without the option,
    // DefaultAdapter answers with the first adapter, or with none if the list is empty.
    d.default_adapter = "\x01";
    if (!read_options(argc, argv, d)) return 2;
    if (d.default_adapter == "\x01") d.default_adapter = d.adapters.empty() ? "" : d.adapters[0];

    DBusError error;
    dbus_error_init(&error);
    // A private connection must be closed by this code before its last unref, which the end of
    // main does.
    d.connection = dbus_bus_get_private(DBUS_BUS_SYSTEM, &error);
    if (d.connection == nullptr) {
        std::fprintf(stderr, "btdaemon: %s\n", error.message);
        return 1;
    }
    // Losing the bus then ends the loop below, through read_write_dispatch returning false,
    // instead of exiting the process.
    dbus_connection_set_exit_on_disconnect(d.connection, FALSE);
    // DO_NOT_QUEUE makes startup fail at once if another peer already owns the name.
    if (dbus_bus_request_name(d.connection, DAEMON_NAME, DBUS_NAME_FLAG_DO_NOT_QUEUE, &error) !=
        DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER) {
        std::fprintf(stderr, "btdaemon: cannot own %s\n", DAEMON_NAME);
        return 1;
    }
    dbus_connection_add_filter(d.connection, on_message, &d, nullptr);
    // Printed only after the name is owned and the filter is installed, so a driver can send
    // commands as soon as it reads this.
    report("ready");

    std::string pending;
    for (;;) {
        // Waits at most 10 ms for bus traffic, then polls stdin without waiting, so both are
        // served by one thread.
        if (!dbus_connection_read_write_dispatch(d.connection, 10)) break;
        pollfd input{STDIN_FILENO, POLLIN, 0};
        if (poll(&input, 1, 0) <= 0) continue;
        char buffer[512];
        const ssize_t got = read(STDIN_FILENO, buffer, sizeof(buffer));
        // End of input or a read error stops the daemon. Any unterminated last line in pending is
        // never run.
        if (got <= 0) break;
        pending.append(buffer, static_cast<size_t>(got));
        for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
            run_command(d, pending.substr(0, end));
            pending.erase(0, end + 1);
        }
    }
    dbus_connection_close(d.connection);
    dbus_connection_unref(d.connection);
    return 0;
}

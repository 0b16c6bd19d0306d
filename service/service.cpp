// service: lists, checks and calls the services registered with the platform's service manager.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "call_arguments.h"

using orvane::aerr;
using orvane::aout;
using orvane::endl;

namespace {

// The leading "+" keeps options before the command word (POSIX rules): "-5" after it is an argument.
constexpr const char* OPTION_STRING = "+h?";
constexpr const char* USAGE =
    "Usage: service [-h|-?]\n"
    "       service list\n"
    "       service check SERVICE\n"
    "       service call SERVICE CODE [i32 INT | s16 STR] ...\n"
    "Options:\n"
    "   i32: Write the integer INT into the send parcel.\n"
    "   s16: Write the UTF-16 string STR into the send parcel.\n";

constexpr uint32_t DESCRIPTOR_QUERY_CODE = 0x5F4E5446;  // '_', 'N', 'T', 'F'

constexpr int EXIT_FAILED_COMMAND = 10;
constexpr int EXIT_NO_SERVICE_MANAGER = 20;

struct run_t {
    orvane::sp<orvane::IServiceManager> manager;
    int argc;
    char** argv;
    int cursor;
    int exitStatus = 0;
    bool usageWanted = false;
    bool terminal = false;  // standard output is a terminal
};

orvane::String16 queryDescriptor(const orvane::sp<orvane::IBinder>& binder) {
    if (binder == nullptr) return orvane::String16();
    orvane::Parcel data;
    orvane::Parcel reply;
    if (binder->sendTransaction(DESCRIPTOR_QUERY_CODE, data, &reply, 0) != orvane::NO_ERROR) return orvane::String16();
    return reply.readString16();
}

void append_utf8(orvane::String8* out, uint32_t point) {
    char bytes[4];
    size_t length;
    if (point < 0x80) {
        bytes[0] = static_cast<char>(point);
        length = 1;
    } else if (point < 0x800) {
        bytes[0] = static_cast<char>(0xC0 | (point >> 6));
        bytes[1] = static_cast<char>(0x80 | (point & 0x3F));
        length = 2;
    } else if (point < 0x10000) {
        bytes[0] = static_cast<char>(0xE0 | (point >> 12));
        bytes[1] = static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        bytes[2] = static_cast<char>(0x80 | (point & 0x3F));
        length = 3;
    } else {
        bytes[0] = static_cast<char>(0xF0 | (point >> 18));
        bytes[1] = static_cast<char>(0x80 | ((point >> 12) & 0x3F));
        bytes[2] = static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        bytes[3] = static_cast<char>(0x80 | (point & 0x3F));
        length = 4;
    }
    out->append(bytes, length);
}

// A control character as `ls -b` shows it: a C escape where there is one, else three octal digits per
// byte of its UTF-8 (C1 controls, U+0080-U+009F, are two bytes).
void append_escaped(orvane::String8* out, uint32_t point) {
    static const char LETTERS[] = "abtnvfr";  // U+0007 to U+000D
    char text[12];
    if (point >= 0x07 && point <= 0x0D) {
        std::snprintf(text, sizeof(text), "\\%c", LETTERS[point - 0x07]);
    } else if (point < 0x80) {
        std::snprintf(text, sizeof(text), "\\%03o", static_cast<unsigned>(point));
    } else {
        std::snprintf(text, sizeof(text), "\\%03o\\%03o", 0xC0u | ((point >> 6) & 0x1F), 0x80u | (point & 0x3F));
    }
    out->append(text);
}

bool is_control(uint32_t point) { return point < 0x20 || (point >= 0x7F && point <= 0x9F); }

// Code units 0x01-0x7F pass as themselves and 0x0000 as nothing; the rest are written as UTF-8, a
// surrogate pair as one character and a lone surrogate as U+FFFD. For a terminal, the text being a
// peer's, control characters are shown escaped: otherwise a service could drive the user's terminal
// with escape sequences. Pipes and files, which scripts read, get the bytes unchanged.
orvane::String8 toDisplayText(const orvane::String16& text, bool for_terminal) {
    orvane::String8 out;
    const char16_t* units = text.string();
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t point = units[i];
        if (point == 0) continue;
        if (point >= 0xD800 && point <= 0xDBFF && i + 1 < text.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            point = 0x10000 + ((point - 0xD800) << 10) + (units[++i] - 0xDC00u);
        } else if (point >= 0xD800 && point <= 0xDFFF) {
            point = 0xFFFD;
        }
        if (for_terminal && is_control(point)) {
            append_escaped(&out, point);
        } else {
            append_utf8(&out, point);
        }
    }
    return out;
}

void fail(run_t* run, const char* message, bool show_usage) {
    aerr << message << endl;
    run->exitStatus = EXIT_FAILED_COMMAND;
    run->usageWanted = run->usageWanted || show_usage;
}

void check(run_t* run) {
    if (++run->cursor >= run->argc) return fail(run, "service: No service specified for check", true);
    const char* name = run->argv[run->cursor];
    orvane::sp<orvane::IBinder> service = run->manager->findService(orvane::String16(name));
    aout << "Service " << name << (service == nullptr ? ": not found" : ": found") << endl;
}

void list(run_t* run) {
    const orvane::Vector<orvane::String16> names = run->manager->listServiceNames();
    aout << "Found " << static_cast<uint32_t>(names.size()) << " services:" << endl;
    for (size_t i = 0; i < names.size(); ++i) {
        const orvane::String16 name = names[i];
        orvane::sp<orvane::IBinder> service = run->manager->findService(name);
        aout << static_cast<uint32_t>(i) << "\t" << toDisplayText(name, run->terminal).string() << ": [";
        aout << toDisplayText(queryDescriptor(service), run->terminal).string() << "]" << endl;
    }
}

void call(run_t* run) {
    if (++run->cursor >= run->argc) return fail(run, "service: No service specified for call", true);
    const char* name = run->argv[run->cursor++];
    if (run->cursor >= run->argc) return fail(run, "service: No code specified for call", true);

    orvane::sp<orvane::IBinder> service = run->manager->findService(orvane::String16(name));
    const orvane::String16 descriptor = queryDescriptor(service);
    const auto code = static_cast<uint32_t>(atoi32(run->argv[run->cursor++]));
    if (service == nullptr || descriptor.size() == 0) {
        aerr << "service: Service " << name << " does not exist" << endl;
        run->exitStatus = EXIT_FAILED_COMMAND;
        return;
    }

    orvane::Parcel data;
    orvane::Parcel reply;
    data.writeInterfaceToken(descriptor);
    // An item it could not encode ends the command as failed, with the usage text, but the items before
    // it are still sent: scripts rely on the transaction and its printed reply happening regardless.
    if (!encodeCallArguments(run->argc, run->argv, &run->cursor, &data, aerr)) {
        run->exitStatus = EXIT_FAILED_COMMAND;
        run->usageWanted = true;
    }
    const int32_t status = service->sendTransaction(code, data, &reply, 0);
    aout << "Result: ";
    reply.print(aout, 0);
    aout << endl;
    // A transaction the service refused is a failed command, though its reply is still shown.
    if (status != orvane::NO_ERROR) {
        aerr << "service: Transaction failed with status " << status << endl;
        run->exitStatus = EXIT_FAILED_COMMAND;
    }
}

// Every failed allocation of a run comes here, through the platform libraries, which do all of the
// tool's allocating: the run cannot go on, and says so instead of aborting.
[[noreturn]] void out_of_memory() {
    aerr << "service: out of memory" << endl;
    _exit(EXIT_FAILED_COMMAND);
}

int run_service(int argc, char** argv) {
    run_t run{orvane::defaultServiceManager(), argc, argv, 0};
    run.terminal = isatty(STDOUT_FILENO) == 1;
    std::fflush(stdout);
    if (run.manager == nullptr) {
        aerr << "service: Unable to get default service manager!" << endl;
        return EXIT_NO_SERVICE_MANAGER;
    }

    while (getopt(argc, argv, OPTION_STRING) != -1) run.usageWanted = true;
    run.cursor = optind;

    if (!run.usageWanted && run.cursor < argc) {
        const char* command = argv[run.cursor];
        if (std::strcmp(command, "check") == 0) {
            check(&run);
        } else if (std::strcmp(command, "list") == 0) {
            list(&run);
        } else if (std::strcmp(command, "call") == 0) {
            call(&run);
        } else {
            aerr << "service: Unknown command " << command << endl;
            run.exitStatus = EXIT_FAILED_COMMAND;
            run.usageWanted = true;
        }
    } else {
        run.usageWanted = true;
    }

    if (run.usageWanted) aout << USAGE;
    run.manager.clear();
    return run.exitStatus;
}

}  // namespace

int main(int argc, char** argv) {
    orvane::setOutOfMemoryHandler(out_of_memory);
    return run_service(argc, argv);
}

// The client side of the IPC library fed arbitrary service-manager answers (listings, lookups,
// transaction replies, descriptor strings), read the way the service tool reads them. The input is a
// run of answer frames, each a 16-bit little-endian length and that many bytes; the manager's end of
// the connection holds them all before the client asks, then closes.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include <orvane/binder.h>

#include "fuzz_input.h"
#include "platform/binder/wire.h"
#include "platform/testsupport/temp_folder.h"

namespace {

constexpr uint32_t DESCRIPTOR_QUERY_CODE = 0x5F4E5446;
constexpr size_t MAX_INPUT = 32768;  // all frames must fit the socket's buffer: nobody reads in between
constexpr size_t MAX_FRAMES = 64;

int listener() {
    static int fd = [] {
        // The manager's socket, in the abstract namespace under the name of a folder of the run's own
        // (removed when the run ends), so that no TMPDIR is too long for it.
        static const temp_folder_t folder("orvane-fuzz-sm");
        if (folder.path().empty()) __builtin_trap();
        const std::string name = "@" + folder.path().substr(folder.path().rfind('/') + 1);
        setenv("ORVANE_SERVICE_MANAGER", name.c_str(), 1);
        sockaddr_un address;
        socklen_t length = 0;
        if (!orvane::wire::service_manager_address(&address, &length)) __builtin_trap();
        const int socket_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (socket_fd < 0 || bind(socket_fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            listen(socket_fd, 4) != 0) {
            __builtin_trap();
        }
        return socket_fd;
    }();
    return fd;
}

orvane::TextOutput& quiet() {
    static orvane::TextOutput out(open("/dev/null", O_WRONLY));
    return out;
}

// No string read from an answer can be longer than the largest answer that could have carried it.
void check_length(const orvane::String16& text, size_t largest_frame) {
    if (text.size() * 2 > largest_frame) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > MAX_INPUT) return 0;
    fuzz_input_t input(data, size);
    std::vector<std::vector<uint8_t>> frames;
    size_t largest_frame = 0;
    while (!input.empty() && frames.size() < MAX_FRAMES) {
        const uint16_t length = input.take<uint16_t>();
        std::vector<uint8_t> frame;
        for (uint16_t i = 0; i < length && !input.empty(); ++i) frame.push_back(input.take<uint8_t>());
        largest_frame = std::max(largest_frame, frame.size());
        frames.push_back(std::move(frame));
    }

    // Each answer by its first words, where the lengths and counts it gives stand.
    std::string said = std::to_string(frames.size()) + " answers:";
    for (const std::vector<uint8_t>& frame : frames) {
        said += " [";
        for (size_t at = 0; at + 4 <= frame.size() && at < 16; at += 4) {
            char word[12];
            std::snprintf(word, sizeof(word), "%s%08X", at == 0 ? "" : " ",
                          frame[at] | frame[at + 1] << 8 | frame[at + 2] << 16 | uint32_t{frame[at + 3]} << 24);
            said += word;
        }
        said += frame.size() > 16 ? " ...]" : "]";
    }
    describe("%s", said.c_str());

    const int server_socket = listener();
    orvane::sp<orvane::IServiceManager> manager = orvane::defaultServiceManager();
    if (manager == nullptr) __builtin_trap();
    const int manager_end = accept4(server_socket, nullptr, nullptr, SOCK_CLOEXEC);
    if (manager_end < 0) __builtin_trap();
    for (const std::vector<uint8_t>& frame : frames) {
        orvane::Parcel answer;
        answer.setData(frame.data(), frame.size());
        if (!orvane::wire::send_frame(manager_end, answer)) __builtin_trap();
    }
    shutdown(manager_end, SHUT_WR);

    // As `service list`, then `service check`, then a call whose reply is printed.
    const orvane::Vector<orvane::String16> names = manager->listServiceNames();
    if (names.size() > largest_frame / 4 + 1) __builtin_trap();  // every name takes a word, or ends the answer
    for (size_t i = 0; i < names.size(); ++i) {
        check_length(names[i], largest_frame);
        orvane::sp<orvane::IBinder> service = manager->findService(names[i]);
        if (service == nullptr) continue;
        orvane::Parcel query;
        orvane::Parcel reply;
        if (service->sendTransaction(DESCRIPTOR_QUERY_CODE, query, &reply, 0) == orvane::NO_ERROR) {
            check_length(reply.readString16(), largest_frame);
        }
    }
    orvane::sp<orvane::IBinder> checked = manager->checkService(orvane::String16("fuzz"));
    if (checked != nullptr) {
        orvane::Parcel call;
        call.writeInterfaceToken(orvane::String16("org.example.IFuzz"));
        orvane::Parcel reply;
        checked->sendTransaction(1, call, &reply, 0);
        if (reply.dataSize() > largest_frame) __builtin_trap();
        reply.print(quiet(), 0);
    }

    checked.clear();
    manager.clear();
    close(manager_end);
    return 0;
}

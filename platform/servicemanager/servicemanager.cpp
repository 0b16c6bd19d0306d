// A stand-in service manager for development machines. It listens on the socket the IPC library
// looks for (ORVANE_SERVICE_MANAGER) and hosts the services named on its command line, each as
//   NAME DESCRIPTOR BEHAVIOUR
// where BEHAVIOUR is one of
//   echo               every transaction is answered with its code and its data parcel, byte for byte
//   query-fails:STATUS the descriptor query fails with STATUS; other transactions echo
//   fails:STATUS       the descriptor query answers; every other transaction fails with STATUS
//   stale              listed, but no longer found
//   malformed[:UNITS]  the descriptor query answers a string that claims UNITS code units (default
//                      0x7FFFFFF0), far more than the reply holds
//   bad-name:UNITS     listed with a name that claims UNITS code units, the listing's last item
//   huge:BYTES         like echo, with BYTES more bytes after the data
// The option --vanish-after-list makes the manager end right after it has answered a listing.
// An empty DESCRIPTOR makes the descriptor query answer an empty string; a DESCRIPTOR written
// "u16:D800,0041,..." answers exactly those UTF-16 code units (hexadecimal), lone surrogates too.
// A transaction whose flags are not 0 is refused with BAD_VALUE: on the phone a one-way transaction
// (flag 1) gets no reply at all, so a client that waits for one must not send it. "ready" is printed
// once the socket listens.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <orvane/binder.h>

#include "platform/binder/wire.h"

namespace {

constexpr uint32_t DESCRIPTOR_QUERY_CODE = 0x5F4E5446;

struct hosted_service_t {
    std::string name;
    std::string descriptor;
    std::string behaviour;  // echo, query-fails, fails, stale
    int32_t status;
    bool has_status;
};

std::vector<hosted_service_t> services;
bool vanish_after_list = false;

bool read_services(int argc, char** argv) {
    int first = 1;
    if (argc > 1 && std::strcmp(argv[1], "--vanish-after-list") == 0) {
        vanish_after_list = true;
        first = 2;
    }
    if ((argc - first) % 3 != 0) return false;
    for (int i = first; i + 2 < argc; i += 3) {
        hosted_service_t service{argv[i], argv[i + 1], argv[i + 2], 0, false};
        const size_t colon = service.behaviour.find(':');
        if (colon != std::string::npos) {
            // Lengths up to 0xFFFFFFFF are written as the 32-bit word they are.
            service.status = static_cast<int32_t>(std::strtoll(service.behaviour.c_str() + colon + 1, nullptr, 0));
            service.has_status = true;
            service.behaviour.resize(colon);
        }
        if (service.behaviour != "echo" && service.behaviour != "query-fails" && service.behaviour != "fails" &&
            service.behaviour != "stale" && service.behaviour != "malformed" && service.behaviour != "huge" &&
            service.behaviour != "bad-name") {
            return false;
        }
        services.push_back(service);
    }
    return true;
}

int32_t find(const orvane::String16& name) {
    for (size_t i = 0; i < services.size(); ++i) {
        if (orvane::String16(services[i].name.c_str()) == name && services[i].behaviour != "stale") {
            return static_cast<int32_t>(i + 1);
        }
    }
    return 0;
}

// What the descriptor query answers: the descriptor as UTF-16, or the code units it spells out.
orvane::String16 descriptor_text(const std::string& descriptor) {
    if (descriptor.rfind("u16:", 0) != 0) return orvane::String16(descriptor.c_str());
    std::vector<char16_t> units;
    for (const char* at = descriptor.c_str() + 4; *at != '\0';) {
        char* end = nullptr;
        const unsigned long unit = std::strtoul(at, &end, 16);
        if (end == at) break;  // not a number: the rest is ignored
        units.push_back(static_cast<char16_t>(unit));
        at = *end == ',' ? end + 1 : end;
    }
    return orvane::String16(units.data(), units.size());
}

void transact(orvane::Parcel& request, orvane::Parcel* answer) {
    const int32_t handle = request.readInt32();
    const auto code = static_cast<uint32_t>(request.readInt32());
    const int32_t flags = request.readInt32();
    orvane::Parcel data;
    orvane::Parcel reply;
    int32_t status = orvane::NO_ERROR;
    if (handle <= 0 || static_cast<size_t>(handle) > services.size() || !orvane::wire::read_bytes(&request, &data)) {
        status = orvane::DEAD_OBJECT;
    } else if (flags != 0) {
        status = orvane::BAD_VALUE;
    } else {
        const hosted_service_t& service = services[static_cast<size_t>(handle - 1)];
        if (code == DESCRIPTOR_QUERY_CODE && service.behaviour == "query-fails") {
            status = service.status;
        } else if (code == DESCRIPTOR_QUERY_CODE && service.behaviour == "malformed") {
            reply.writeInt32(service.has_status ? service.status : 0x7FFFFFF0);
            reply.writeInt32(0x00610062);
        } else if (code == DESCRIPTOR_QUERY_CODE) {
            reply.writeString16(descriptor_text(service.descriptor));
        } else if (service.behaviour == "fails") {
            status = service.status;
        } else {
            reply.writeInt32(static_cast<int32_t>(code));
            reply.write(data.data(), data.dataSize());
            if (service.behaviour == "huge") {
                const std::vector<uint8_t> padding(static_cast<size_t>(service.status), 0x5A);
                reply.write(padding.data(), padding.size());
            }
        }
    }
    answer->writeInt32(status);
    orvane::wire::write_bytes(answer, reply);
}

// Answers one request; false when the client has gone.
bool serve(int fd) {
    orvane::Parcel request;
    if (!orvane::wire::receive_frame(fd, &request)) return false;
    orvane::Parcel answer;
    switch (request.readInt32()) {
        case orvane::wire::OP_FIND_SERVICE:
        case orvane::wire::OP_CHECK_SERVICE: answer.writeInt32(find(request.readString16())); break;
        case orvane::wire::OP_LIST_SERVICES:
            answer.writeInt32(static_cast<int32_t>(services.size()));
            for (const hosted_service_t& service : services) {
                if (service.behaviour == "bad-name") {
                    answer.writeInt32(service.status);
                    answer.writeInt32(0x00610062);
                } else {
                    answer.writeString16(orvane::String16(service.name.c_str()));
                }
            }
            if (vanish_after_list) {
                orvane::wire::send_frame(fd, answer);
                std::exit(0);
            }
            break;
        case orvane::wire::OP_TRANSACT: transact(request, &answer); break;
        default: return false;
    }
    return orvane::wire::send_frame(fd, answer);
}

}  // namespace

int main(int argc, char** argv) {
    if (!read_services(argc, argv)) {
        std::fprintf(stderr,
                     "usage: servicemanager [--vanish-after-list] "
                     "[NAME DESCRIPTOR echo|query-fails:N|fails:N|stale|malformed[:N]|bad-name:N|huge:N]...\n");
        return 2;
    }
    const char* path = orvane::wire::service_manager_socket_path();
    sockaddr_un address;
    socklen_t length = 0;
    if (!orvane::wire::service_manager_address(&address, &length)) return 1;
    if (path[0] != '@') unlink(path);
    const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(listener, 16) != 0) {
        std::perror("servicemanager");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);

    std::vector<pollfd> watched{{listener, POLLIN, 0}};
    for (;;) {
        if (poll(watched.data(), watched.size(), -1) < 0) continue;
        for (size_t i = watched.size(); i-- > 1;) {
            if (watched[i].revents != 0 && !serve(watched[i].fd)) {
                close(watched[i].fd);
                watched.erase(watched.begin() + static_cast<long>(i));
            }
        }
        if (watched[0].revents & POLLIN) {
            const int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) watched.push_back({client, POLLIN, 0});
        }
    }
}

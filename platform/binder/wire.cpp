/*
 * Connects to the service manager over a Unix-domain stream socket and moves length-prefixed
 * frames across it. Each frame carries one parcel after a 4-byte little-endian byte count. A frame
 * is sent whole or reported as failed, and a frame is received whole before it replaces the
 * parcel's contents. write_bytes and read_bytes nest a length-prefixed byte run inside a parcel.
 */
#include "wire.h"

#include <errno.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/utils/heap.h"

namespace orvane::wire {

const char* service_manager_socket_path() {
    const char* path = getenv("ORVANE_SERVICE_MANAGER");
    // An empty variable counts as unset.
    return path != nullptr && path[0] != '\0' ? path : "/run/orvane/servicemanager";
}

bool service_manager_address(sockaddr_un* address, socklen_t* length) {
    const char* path = service_manager_socket_path();
    const size_t path_length = strlen(path);
    // Rejecting a path that fills sun_path leaves room for the terminating zero that memset
    // provides.
    if (path_length >= sizeof(address->sun_path)) return false;
    memset(address, 0, sizeof(*address));
    address->sun_family = AF_UNIX;
    memcpy(address->sun_path, path, path_length);
    *length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path_length);
    // A leading zero byte selects Linux's abstract namespace. "@sm" becomes "\0sm", and its length
    // covers those three bytes without a terminator.
    if (path[0] == '@') {
        address->sun_path[0] = '\0';
    } else {
        *length += 1;  // the path's terminating NUL
    }
    return true;
}

int connect_service_manager() {
    sockaddr_un address;
    socklen_t length = 0;
    if (!service_manager_address(&address, &length)) return -1;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), length) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool write_all(int fd, const void* bytes, size_t length) {
    const auto* at = static_cast<const uint8_t*>(bytes);
    while (length > 0) {
        // MSG_NOSIGNAL makes a closed peer return an error instead of raising SIGPIPE.
        const ssize_t done = send(fd, at, length, MSG_NOSIGNAL);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) return false;
        at += done;
        length -= static_cast<size_t>(done);
    }
    return true;
}

bool read_all(int fd, void* bytes, size_t length) {
    auto* at = static_cast<uint8_t*>(bytes);
    while (length > 0) {
        const ssize_t done = recv(fd, at, length, 0);
        if (done < 0 && errno == EINTR) continue;
        // A return of 0 means the peer closed the socket, so a partly read buffer counts as
        // failure.
        if (done <= 0) return false;
        at += done;
        length -= static_cast<size_t>(done);
    }
    return true;
}

bool send_frame(int fd, const Parcel& parcel) {
    // The header holds 32 bits and the far end drops anything over the limit: a bigger parcel would
    // arrive truncated or not at all, so it is refused here where the caller can see it.
    if (parcel.dataSize() > MAX_FRAME_BYTES) return false;
    const auto length = static_cast<uint32_t>(parcel.dataSize());
    uint8_t header[4];
    for (int i = 0; i < 4; ++i) header[i] = static_cast<uint8_t>(length >> (8 * i));
    return write_all(fd, header, sizeof(header)) && write_all(fd, parcel.data(), parcel.dataSize());
}

bool receive_frame(int fd, Parcel* parcel) {
    uint8_t header[4];
    if (!read_all(fd, header, sizeof(header))) return false;
    uint32_t length = 0;
    for (int i = 0; i < 4; ++i) length |= static_cast<uint32_t>(header[i]) << (8 * i);
    // The count is checked before allocating, so a peer cannot make this side allocate more than
    // MAX_FRAME_BYTES.
    if (length > MAX_FRAME_BYTES) return false;
    auto* bytes = static_cast<uint8_t*>(heap::allocate(length));
    const bool received = read_all(fd, bytes, length);
    // On failure the parcel keeps its old contents.
    if (received) parcel->setData(bytes, length);
    free(bytes);
    return received;
}

void write_bytes(Parcel* parcel, const Parcel& bytes) {
    parcel->writeInt32(static_cast<int32_t>(bytes.dataSize()));
    parcel->write(bytes.data(), bytes.dataSize());
}

bool read_bytes(Parcel* parcel, Parcel* bytes) {
    int32_t length = 0;
    if (parcel->readInt32(&length) != NO_ERROR || length < 0) return false;
    const size_t start = parcel->dataPosition();
    const auto claimed = static_cast<size_t>(length);
    // readInt32 just succeeded, so start is at most dataSize() and the subtraction cannot wrap.
    if (claimed > parcel->dataSize() - start) return false;
    bytes->setData(parcel->data() + start, claimed);
    // The run's padding may be missing at the very end of the parcel.
    const size_t padded = claimed + (4 - claimed % 4) % 4;
    parcel->setDataPosition(padded > parcel->dataSize() - start ? parcel->dataSize() : start + padded);
    return true;
}

}  // namespace orvane::wire

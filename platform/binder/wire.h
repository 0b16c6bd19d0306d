// How libbinder talks to the service manager: a Unix-domain stream socket, on which each request and
// each answer is a frame, a 32-bit little-endian byte count and then a parcel whose first word is the
// operation. Exported by libbinder for the stand-in service manager and the fuzzers; the SDK's headers
// do not carry it.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <orvane/parcel.h>

namespace orvane::wire {

enum op_t : int32_t {
    OP_FIND_SERVICE = 1,   // name -> handle (0: none)
    OP_CHECK_SERVICE = 2,  // name -> handle (0: none)
    OP_LIST_SERVICES = 3,  // -> count, names
    OP_TRANSACT = 4,       // handle, code, flags, data length, data -> status, reply length, reply
};

// A frame larger than this is refused rather than allocated.
constexpr uint32_t MAX_FRAME_BYTES = 16u << 20;

ORVANE_API const char* service_manager_socket_path();
// The service manager's socket address, from service_manager_socket_path(): a path, or with a leading
// '@' a name in Linux's abstract namespace (no file, and no length limit of a folder's path: tests and
// the shell use it). False when the name does not fit.
ORVANE_API bool service_manager_address(sockaddr_un* address, socklen_t* length);
// A connected socket, or -1.
ORVANE_API int connect_service_manager();

ORVANE_API bool write_all(int fd, const void* bytes, size_t length);
ORVANE_API bool read_all(int fd, void* bytes, size_t length);
ORVANE_API bool send_frame(int fd, const Parcel& parcel);
// False when the peer has gone or announces a frame over MAX_FRAME_BYTES.
ORVANE_API bool receive_frame(int fd, Parcel* parcel);

// A byte run inside a parcel: its length as an int32, then the bytes.
ORVANE_API void write_bytes(Parcel* parcel, const Parcel& bytes);
// False when the run is malformed or longer than what is left of the parcel.
ORVANE_API bool read_bytes(Parcel* parcel, Parcel* bytes);

}  // namespace orvane::wire

// How the IPC stand-in carries requests between a process and the service manager: frames of a
// 32-bit byte count and a parcel whose first word is the operation.
#pragma once

#include <orvane/binder.h>

namespace orvane {

enum wire_op_t : int32_t {
    OP_FIND_SERVICE = 1,   // name -> handle (0: none)
    OP_CHECK_SERVICE = 2,  // name -> handle (0: none)
    OP_LIST_SERVICES = 3,  // -> count, names
    OP_TRANSACT = 4,       // handle, code, flags, data length, data -> status, reply length, reply
};

// A frame larger than this is refused rather than allocated.
constexpr uint32_t MAX_FRAME_BYTES = 16u << 20;

ORVANE_API bool send_frame(int fd, const Parcel& parcel);
ORVANE_API bool receive_frame(int fd, Parcel* parcel);
ORVANE_API const char* service_manager_socket_path();

// A byte run inside a parcel: its length as an int32, then the bytes.
ORVANE_API void write_bytes(Parcel* parcel, const Parcel& bytes);
ORVANE_API bool read_bytes(Parcel* parcel, Parcel* bytes);

}  // namespace orvane

// The platform IPC library (libbinder) stand-in: binder references and the service manager, over a
// transport the library itself provides. See <orvane/utils.h> on why what allocates is inline.
//
// Transport. defaultServiceManager() connects to the Unix-domain stream socket named by the
// environment variable ORVANE_SERVICE_MANAGER (default /run/orvane/servicemanager). Each request and
// each answer is a frame: a 32-bit byte count, then a parcel whose first word is the operation.
#pragma once

#include <unistd.h>

#include <cstdint>

#include <orvane/parcel.h>
#include <orvane/utils.h>

namespace orvane {

class ORVANE_API IBinder : public RefBase {
public:
    virtual int32_t sendTransaction(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags) = 0;
};

class ORVANE_API IServiceManager : public RefBase {
public:
    // Looks a service up, waiting for it to start where the platform supports that.
    virtual sp<IBinder> findService(const String16& name) = 0;
    // Looks a service up without waiting.
    virtual sp<IBinder> checkService(const String16& name) = 0;
    virtual Vector<String16> listServiceNames() = 0;
};

// The process's handle on the service manager; null when none can be reached.
inline sp<IServiceManager> defaultServiceManager();

// What the library itself does: reach the service manager's socket and move bytes. Nothing here
// allocates.
namespace transport {

ORVANE_API const char* service_manager_socket_path();
// A connected socket, or -1.
ORVANE_API int connect_service_manager();
ORVANE_API bool write_all(int fd, const void* bytes, size_t length);
ORVANE_API bool read_all(int fd, void* bytes, size_t length);

enum wire_op_t : int32_t {
    OP_FIND_SERVICE = 1,   // name -> handle (0: none)
    OP_CHECK_SERVICE = 2,  // name -> handle (0: none)
    OP_LIST_SERVICES = 3,  // -> count, names
    OP_TRANSACT = 4,       // handle, code, flags, data length, data -> status, reply length, reply
};

// A frame larger than this is refused rather than allocated.
constexpr uint32_t MAX_FRAME_BYTES = 16u << 20;

inline bool send_frame(int fd, const Parcel& parcel) {
    const auto length = static_cast<uint32_t>(parcel.dataSize());
    uint8_t header[4];
    for (int i = 0; i < 4; ++i) header[i] = static_cast<uint8_t>(length >> (8 * i));
    return write_all(fd, header, sizeof(header)) && write_all(fd, parcel.data(), parcel.dataSize());
}

inline bool receive_frame(int fd, Parcel* parcel) {
    uint8_t header[4];
    if (!read_all(fd, header, sizeof(header))) return false;
    uint32_t length = 0;
    for (int i = 0; i < 4; ++i) length |= static_cast<uint32_t>(header[i]) << (8 * i);
    if (length > MAX_FRAME_BYTES) return false;
    std::vector<uint8_t> bytes(length);
    if (!read_all(fd, bytes.data(), length)) return false;
    parcel->setData(bytes.data(), bytes.size());
    return true;
}

// A byte run inside a parcel: its length as an int32, then the bytes.
inline void write_bytes(Parcel* parcel, const Parcel& bytes) {
    parcel->writeInt32(static_cast<int32_t>(bytes.dataSize()));
    parcel->write(bytes.data(), bytes.dataSize());
}

inline bool read_bytes(Parcel* parcel, Parcel* bytes) {
    int32_t length = 0;
    if (parcel->readInt32(&length) != NO_ERROR || length < 0) return false;
    const size_t start = parcel->dataPosition();
    if (static_cast<size_t>(length) > parcel->dataSize() - start) return false;
    bytes->setData(parcel->data() + start, static_cast<size_t>(length));
    parcel->setDataPosition(start + parcel_padded(static_cast<size_t>(length)));
    return true;
}

// One connection to the service manager, shared by the manager's handle and every service reference
// taken through it.
class Connection : public RefBase {
public:
    explicit Connection(int fd) : fd_(fd) {}
    ~Connection() override { close(fd_); }

    // Sends one request and reads its answer; false when the manager has gone.
    bool exchange(const Parcel& request, Parcel* answer) {
        if (fd_ < 0) return false;
        if (send_frame(fd_, request) && receive_frame(fd_, answer)) return true;
        close(fd_);
        fd_ = -1;
        return false;
    }

private:
    int fd_;
};

class BpBinder : public IBinder {
public:
    BpBinder(const sp<Connection>& connection, int32_t handle) : connection_(connection), handle_(handle) {}

    int32_t handle() const { return handle_; }

    int32_t sendTransaction(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags) override {
        Parcel request;
        request.writeInt32(OP_TRANSACT);
        request.writeInt32(handle_);
        request.writeInt32(static_cast<int32_t>(code));
        request.writeInt32(static_cast<int32_t>(flags));
        write_bytes(&request, data);
        Parcel answer;
        if (!connection_->exchange(request, &answer)) return DEAD_OBJECT;
        int32_t status = NO_ERROR;
        if (answer.readInt32(&status) != NO_ERROR) return BAD_VALUE;
        if (reply != nullptr && !read_bytes(&answer, reply)) return BAD_VALUE;
        return status;
    }

private:
    sp<Connection> connection_;
    int32_t handle_;
};

class ServiceManagerProxy : public IServiceManager {
public:
    explicit ServiceManagerProxy(const sp<Connection>& connection) : connection_(connection) {}

    sp<IBinder> findService(const String16& name) override { return lookup(OP_FIND_SERVICE, name); }
    sp<IBinder> checkService(const String16& name) override { return lookup(OP_CHECK_SERVICE, name); }

    Vector<String16> listServiceNames() override {
        Vector<String16> names;
        Parcel request;
        request.writeInt32(OP_LIST_SERVICES);
        Parcel answer;
        if (!connection_->exchange(request, &answer)) return names;
        const int32_t count = answer.readInt32();
        for (int32_t i = 0; i < count && answer.dataPosition() < answer.dataSize(); ++i) {
            names.add(answer.readString16());
        }
        return names;
    }

private:
    sp<IBinder> lookup(wire_op_t op, const String16& name) {
        Parcel request;
        request.writeInt32(op);
        request.writeString16(name);
        Parcel answer;
        if (!connection_->exchange(request, &answer)) return nullptr;
        const int32_t handle = answer.readInt32();
        if (handle <= 0) return nullptr;
        return sp<IBinder>(new BpBinder(connection_, handle));
    }

    sp<Connection> connection_;
};

}  // namespace transport

inline int32_t Parcel::writeStrongBinder(const sp<IBinder>& binder) {
    if (binder == nullptr) {
        writeInt32(static_cast<int32_t>(BINDER_TYPE_NULL));
        return writeInt32(0);
    }
    // Only references to remote services can travel; this stand-in hosts no local binder objects.
    auto* remote = dynamic_cast<transport::BpBinder*>(binder.get());
    if (remote == nullptr) return BAD_VALUE;
    writeInt32(static_cast<int32_t>(BINDER_TYPE_HANDLE));
    return writeInt32(remote->handle());
}

inline sp<IServiceManager> defaultServiceManager() {
    const int fd = transport::connect_service_manager();
    if (fd < 0) return nullptr;
    return sp<IServiceManager>(new transport::ServiceManagerProxy(sp<transport::Connection>(new transport::Connection(fd))));
}

}  // namespace orvane

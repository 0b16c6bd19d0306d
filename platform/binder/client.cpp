// The client side of the IPC library: the service manager's handle and references to its services,
// all sharing one connection.
#include <unistd.h>

#include <orvane/binder.h>

#include "wire.h"

namespace orvane {

int32_t IBinder::remoteHandle() const { return 0; }

namespace {

// One connection to the service manager, shared by the manager's handle and every service reference
// taken through it.
class Connection : public RefBase {
public:
    explicit Connection(int fd) : fd_(fd) {}
    ~Connection() override { close(fd_); }

    // Sends one request and reads its answer; false when the manager has gone.
    bool exchange(const Parcel& request, Parcel* answer) {
        if (fd_ < 0) return false;
        if (wire::send_frame(fd_, request) && wire::receive_frame(fd_, answer)) return true;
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

    int32_t remoteHandle() const override { return handle_; }

    int32_t sendTransaction(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags) override {
        Parcel request;
        request.writeInt32(wire::OP_TRANSACT);
        request.writeInt32(handle_);
        request.writeInt32(static_cast<int32_t>(code));
        request.writeInt32(static_cast<int32_t>(flags));
        wire::write_bytes(&request, data);
        Parcel answer;
        if (!connection_->exchange(request, &answer)) return DEAD_OBJECT;
        int32_t status = NO_ERROR;
        if (answer.readInt32(&status) != NO_ERROR) return BAD_VALUE;
        if (reply != nullptr && !wire::read_bytes(&answer, reply)) return BAD_VALUE;
        return status;
    }

private:
    sp<Connection> connection_;
    int32_t handle_;
};

class ServiceManagerProxy : public IServiceManager {
public:
    explicit ServiceManagerProxy(const sp<Connection>& connection) : connection_(connection) {}

    sp<IBinder> findService(const String16& name) override { return lookup(wire::OP_FIND_SERVICE, name); }
    sp<IBinder> checkService(const String16& name) override { return lookup(wire::OP_CHECK_SERVICE, name); }

    Vector<String16> listServiceNames() override {
        Vector<String16> names;
        Parcel request;
        request.writeInt32(wire::OP_LIST_SERVICES);
        Parcel answer;
        if (!connection_->exchange(request, &answer)) return names;
        const int32_t count = answer.readInt32();
        for (int32_t i = 0; i < count && answer.dataPosition() < answer.dataSize(); ++i) {
            names.add(answer.readString16());
        }
        return names;
    }

private:
    sp<IBinder> lookup(wire::op_t op, const String16& name) {
        Parcel request;
        request.writeInt32(op);
        // A name the parcel cannot carry is not looked up as some other name.
        if (request.writeString16(name) != NO_ERROR) return nullptr;
        Parcel answer;
        if (!connection_->exchange(request, &answer)) return nullptr;
        const int32_t handle = answer.readInt32();
        if (handle <= 0) return nullptr;
        return sp<IBinder>(new BpBinder(connection_, handle));
    }

    sp<Connection> connection_;
};

}  // namespace

sp<IServiceManager> defaultServiceManager() {
    const int fd = wire::connect_service_manager();
    if (fd < 0) return nullptr;
    return sp<IServiceManager>(new ServiceManagerProxy(sp<Connection>(new Connection(fd))));
}

}  // namespace orvane

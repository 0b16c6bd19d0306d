// The platform IPC library (libbinder): binder references and the service manager. This header
// declares the API; how the library reaches the service manager is its own affair.
//
// defaultServiceManager() reaches the service manager named by the environment variable
// ORVANE_SERVICE_MANAGER: a socket's path, or @NAME for a socket in Linux's abstract namespace (default
// /run/orvane/servicemanager).
#pragma once

#include <stdint.h>

#include <orvane/parcel.h>
#include <orvane/utils.h>

namespace orvane {

class ORVANE_API IBinder : public RefBase {
public:
    virtual int32_t sendTransaction(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags) = 0;
    // The service manager's handle of a remote service; 0 for an object that lives in this process.
    virtual int32_t remoteHandle() const;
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
ORVANE_API sp<IServiceManager> defaultServiceManager();

}  // namespace orvane

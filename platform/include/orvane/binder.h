// The platform IPC library (libbinder) stand-in: parcels, binder references and the service manager.
//
// Parcel layout. A parcel is a run of items, each a whole number of 32-bit little-endian words:
//   int32          one word.
//   String16       one word with the length in UTF-16 code units (-1 for a null string), then the
//                  code units and a terminating 0 unit, padded with zero bytes to a word boundary.
//   interface      one word of strict-mode policy (always 0), then the descriptor as a String16.
//   token
//   binder         two words: the type (BINDER_TYPE_NULL 0x4C4C554E, "NULL" in memory order, or
//                  BINDER_TYPE_HANDLE 0x4C444E48, "HNDL") and the service handle (0 for null).
//
// Transport. defaultServiceManager() connects to the Unix-domain stream socket named by the
// environment variable ORVANE_SERVICE_MANAGER (default /run/orvane/servicemanager). Each request and
// each answer is a frame: a 32-bit byte count, then a parcel whose first word is the operation.
#pragma once

#include <cstdint>
#include <vector>

#include <orvane/utils.h>

namespace orvane {

constexpr int32_t NO_ERROR = 0;
constexpr int32_t BAD_VALUE = -22;
constexpr int32_t NOT_ENOUGH_DATA = -61;
constexpr int32_t DEAD_OBJECT = -32;
constexpr int32_t UNKNOWN_TRANSACTION = -74;

constexpr uint32_t BINDER_TYPE_NULL = 0x4C4C554E;
constexpr uint32_t BINDER_TYPE_HANDLE = 0x4C444E48;

class IBinder;

class ORVANE_API Parcel {
public:
    int32_t writeInt32(int32_t value);
    int32_t writeString16(const String16& text);
    int32_t writeInterfaceToken(const String16& descriptor);
    int32_t writeStrongBinder(const sp<IBinder>& binder);
    // Raw bytes, appended as they are (padded to a word boundary).
    int32_t write(const void* bytes, size_t length);

    // Readers go forward from the read position; on a short or malformed parcel they return an
    // empty value (0, an empty string) and leave the position at the end.
    int32_t readInt32();
    String16 readString16();
    int32_t readInt32(int32_t* value);

    const uint8_t* data() const { return bytes_.data(); }
    size_t dataSize() const { return bytes_.size(); }
    size_t dataPosition() const { return position_; }
    void setDataPosition(size_t position) { position_ = position; }
    void setData(const uint8_t* bytes, size_t length);

    // A readable dump: each line an offset, four 32-bit words in hex and the printable bytes.
    void print(TextOutput& to, uint32_t flags = 0) const;

private:
    std::vector<uint8_t> bytes_;
    size_t position_ = 0;
};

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
ORVANE_API sp<IServiceManager> defaultServiceManager();

}  // namespace orvane

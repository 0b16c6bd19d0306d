// Parcels of the platform IPC library (libbinder). This header declares the API; the library keeps
// and grows the bytes (a failed allocation goes to the out-of-memory handler, see <orvane/utils.h>).
//
// Parcel layout. A parcel is a run of items, each a whole number of 32-bit little-endian words:
//   int32          one word.
//   String16       one word with the length in UTF-16 code units (-1 for a null string), then the
//                  code units and a terminating 0 unit, padded with zero bytes to a word boundary.
//   interface      one word of strict-mode policy (always 0), then the descriptor as a String16.
//   token
//   binder         two words: the type (BINDER_TYPE_NULL 0x4C4C554E, "NULL" in memory order, or
//                  BINDER_TYPE_HANDLE 0x4C444E48, "HNDL") and the service handle (0 for null).
#pragma once

#include <stddef.h>
#include <stdint.h>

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
    Parcel();
    ~Parcel();

    int32_t writeInt32(int32_t value);
    int32_t writeString16(const String16& text);
    int32_t writeInterfaceToken(const String16& descriptor);
    // A reference to a service of the service manager, or null; anything else is BAD_VALUE.
    int32_t writeStrongBinder(const sp<IBinder>& binder);
    // Raw bytes, appended as they are (padded to a word boundary).
    int32_t write(const void* bytes, size_t length);

    // Readers go forward from the read position; on a short or malformed parcel they return an
    // empty value (0, an empty string) and leave the position at the end.
    int32_t readInt32();
    int32_t readInt32(int32_t* value);
    String16 readString16();

    const uint8_t* data() const { return data_; }
    size_t dataSize() const { return size_; }
    size_t dataPosition() const { return position_; }
    void setDataPosition(size_t position) { position_ = position; }
    // Replaces the contents with a copy of the bytes and rewinds.
    void setData(const uint8_t* bytes, size_t length);

    // A readable dump: each line an offset, four 32-bit words in hex and the printable bytes.
    void print(TextOutput& to, uint32_t flags = 0) const;

private:
    Parcel(const Parcel&) = delete;
    Parcel& operator=(const Parcel&) = delete;
    // Appends `length` bytes and their padding (zeroed); returns where the bytes go.
    uint8_t* grow(size_t length);

    uint8_t* data_;
    size_t size_;
    size_t capacity_;
    size_t position_;
};

}  // namespace orvane

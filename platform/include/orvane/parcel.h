// Parcels of the platform IPC library (libbinder) stand-in, defined inline: see <orvane/utils.h> on why
// what allocates lives in the program.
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

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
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

constexpr size_t PARCEL_WORD = 4;
inline size_t parcel_padded(size_t length) { return (length + PARCEL_WORD - 1) & ~(PARCEL_WORD - 1); }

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

inline int32_t Parcel::write(const void* bytes, size_t length) {
    const size_t start = bytes_.size();
    bytes_.resize(start + parcel_padded(length), 0);
    if (length > 0) std::memcpy(bytes_.data() + start, bytes, length);
    return NO_ERROR;
}

inline int32_t Parcel::writeInt32(int32_t value) {
    uint8_t word[PARCEL_WORD];
    for (size_t i = 0; i < PARCEL_WORD; ++i) word[i] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i));
    return write(word, PARCEL_WORD);
}

inline int32_t Parcel::writeString16(const String16& text) {
    writeInt32(static_cast<int32_t>(text.size()));
    std::vector<uint8_t> units;
    for (size_t i = 0; i <= text.size(); ++i) {
        const char16_t unit = text.string()[i];
        units.push_back(static_cast<uint8_t>(unit & 0xFF));
        units.push_back(static_cast<uint8_t>(unit >> 8));
    }
    return write(units.data(), units.size());
}

inline int32_t Parcel::writeInterfaceToken(const String16& descriptor) {
    writeInt32(0);
    return writeString16(descriptor);
}

inline int32_t Parcel::readInt32(int32_t* value) {
    if (position_ > bytes_.size() || bytes_.size() - position_ < PARCEL_WORD) {
        position_ = bytes_.size();
        *value = 0;
        return NOT_ENOUGH_DATA;
    }
    uint32_t word = 0;
    for (size_t i = 0; i < PARCEL_WORD; ++i) word |= static_cast<uint32_t>(bytes_[position_ + i]) << (8 * i);
    position_ += PARCEL_WORD;
    *value = static_cast<int32_t>(word);
    return NO_ERROR;
}

inline int32_t Parcel::readInt32() {
    int32_t value = 0;
    readInt32(&value);
    return value;
}

inline String16 Parcel::readString16() {
    int32_t length = 0;
    if (readInt32(&length) != NO_ERROR || length < 0) return String16();
    // The units and their terminator, in 64 bits: a length near 2^31 must not wrap a 32-bit size_t
    // into a small number that passes the check.
    const uint64_t bytes = (static_cast<uint64_t>(length) + 1) * 2;
    const uint64_t padded_bytes = (bytes + PARCEL_WORD - 1) & ~uint64_t{PARCEL_WORD - 1};
    if (bytes_.size() - position_ < padded_bytes) {
        position_ = bytes_.size();
        return String16();
    }
    std::u16string units;
    for (int32_t i = 0; i < length; ++i) {
        const size_t at = position_ + 2 * static_cast<size_t>(i);
        units += static_cast<char16_t>(bytes_[at] | (bytes_[at + 1] << 8));
    }
    position_ += static_cast<size_t>(padded_bytes);
    return String16(units.data(), units.size());
}

inline void Parcel::setData(const uint8_t* bytes, size_t length) {
    bytes_.assign(bytes, bytes + length);
    position_ = 0;
}

inline void Parcel::print(TextOutput& to, uint32_t /*flags*/) const {
    if (bytes_.empty()) {
        to << "Parcel(NULL)";
        return;
    }
    to << "Parcel(";
    for (size_t line = 0; line < bytes_.size(); line += 16) {
        char text[128];
        int used = std::snprintf(text, sizeof(text), "\n  0x%08zx: ", line);
        std::string printable;
        for (size_t word = line; word < line + 16; word += PARCEL_WORD) {
            if (word < bytes_.size()) {
                uint32_t value = 0;
                for (size_t i = 0; i < PARCEL_WORD && word + i < bytes_.size(); ++i) {
                    value |= static_cast<uint32_t>(bytes_[word + i]) << (8 * i);
                    const unsigned char c = bytes_[word + i];
                    printable += std::isprint(c) ? static_cast<char>(c) : '.';
                }
                used += std::snprintf(text + used, sizeof(text) - static_cast<size_t>(used), "%08x ", value);
            } else {
                used += std::snprintf(text + used, sizeof(text) - static_cast<size_t>(used), "         ");
            }
        }
        to << text << "'" << printable << "'";
    }
    to << ")";
}

}  // namespace orvane

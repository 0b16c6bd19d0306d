/*
 * Reads and writes values in one growable byte buffer, where every item fills whole 4-byte words,
 * stored little-endian, with zeroed padding. Each writer appends through grow(), which reserves
 * padded space at the end and returns where to copy. Readers move position_ forward through the
 * same bytes; when data runs short, they leave it at size_ so every later read fails too.
 * setData() replaces the contents with a copy and rewinds, and print() renders a hex dump.
 */
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <orvane/binder.h>

#include "platform/utils/heap.h"

namespace orvane {

namespace {

constexpr size_t WORD = 4;

// Builds the word least significant byte first, so the result does not depend on the host's byte
// order; the caller must already have checked that four bytes remain.
uint32_t load_word(const uint8_t* at) {
    uint32_t word = 0;
    for (size_t i = 0; i < WORD; ++i) word |= static_cast<uint32_t>(at[i]) << (8 * i);
    return word;
}

}  // namespace

Parcel::Parcel() : data_(nullptr), size_(0), capacity_(0), position_(0) {}

Parcel::~Parcel() { free(data_); }

// Returns where the new length bytes start. The pointer stays valid only until the next grow,
// because reallocation may move data_.
uint8_t* Parcel::grow(size_t length) {
    // The padding (WORD - length % WORD) % WORD reaches the next word boundary: a length of 5 adds
    // 3, and a length of 8 adds 0.
    const size_t padded = heap::size_of(length, 1, (WORD - length % WORD) % WORD);
    const size_t size = heap::size_of(size_, 1, padded);
    if (size > capacity_) {
        // Capacity at least doubles, and saturates instead of wrapping. From 16, a parcel needing
        // 20 bytes grows to 32; from 0, a first word grows to exactly 4.
        const size_t doubled = capacity_ > SIZE_MAX / 2 ? SIZE_MAX : capacity_ * 2;
        const size_t capacity = size > doubled ? size : doubled;
        data_ = static_cast<uint8_t*>(heap::reallocate(data_, capacity));
        capacity_ = capacity;
    }
    uint8_t* const at = data_ + size_;
    // Only the pad bytes are zeroed, so padding always reads back as zero; the caller fills the
    // first length bytes.
    memset(at + length, 0, padded - length);
    size_ = size;
    return at;
}

int32_t Parcel::write(const void* bytes, size_t length) {
    uint8_t* const at = grow(length);
    if (length > 0) memcpy(at, bytes, length);
    return NO_ERROR;
}

int32_t Parcel::writeInt32(int32_t value) {
    uint8_t* const at = grow(WORD);
    for (size_t i = 0; i < WORD; ++i) at[i] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i));
    return NO_ERROR;
}

// Writes the unit count as a word, then each unit and a terminator as two little-endian bytes,
// padded. "ab" takes 4 + 6 + 2 bytes.
int32_t Parcel::writeString16(const String16& text) {
    // The length word says -1 for a null string, so a longer text cannot be written.
    if (text.size() > 0x7FFFFFFE) return BAD_VALUE;
    writeInt32(static_cast<int32_t>(text.size()));
    // Little-endian units and the terminator.
    uint8_t* const at = grow(heap::size_of(text.size(), 2, 2));
    // The loop runs to i <= size(), so it copies text.string()[size()] as the terminator, and that
    // unit must exist.
    for (size_t i = 0; i <= text.size(); ++i) {
        const char16_t unit = text.string()[i];
        at[2 * i] = static_cast<uint8_t>(unit & 0xFF);
        at[2 * i + 1] = static_cast<uint8_t>(unit >> 8);
    }
    return NO_ERROR;
}

int32_t Parcel::writeInterfaceToken(const String16& descriptor) {
    writeInt32(0);
    return writeString16(descriptor);
}

int32_t Parcel::writeStrongBinder(const sp<IBinder>& binder) {
    if (binder == nullptr) {
        writeInt32(static_cast<int32_t>(BINDER_TYPE_NULL));
        return writeInt32(0);
    }
    // Only references to remote services can travel; this platform sends no local binder objects.
    const int32_t handle = binder->remoteHandle();
    // 0 names an object living in this process, which cannot be sent.
    if (handle <= 0) return BAD_VALUE;
    writeInt32(static_cast<int32_t>(BINDER_TYPE_HANDLE));
    return writeInt32(handle);
}

int32_t Parcel::readInt32(int32_t* value) {
    // position_ is compared first so that size_ - position_ cannot wrap. A short read moves to the
    // end, so later reads fail as well, and it sets value to 0.
    if (position_ > size_ || size_ - position_ < WORD) {
        position_ = size_;
        *value = 0;
        return NOT_ENOUGH_DATA;
    }
    *value = static_cast<int32_t>(load_word(data_ + position_));
    position_ += WORD;
    return NO_ERROR;
}

int32_t Parcel::readInt32() {
    int32_t value = 0;
    readInt32(&value);
    return value;
}

String16 Parcel::readString16() {
    int32_t length = 0;
    // A negative count, such as -1, yields an empty String16.
    if (readInt32(&length) != NO_ERROR || length < 0) return String16();
    // The units and their terminator, in 64 bits: a length near 2^31 must not wrap a 32-bit size_t
    // into a small number that passes the check.
    const uint64_t bytes = (static_cast<uint64_t>(length) + 1) * 2;
    const uint64_t padded_bytes = (bytes + WORD - 1) & ~uint64_t{WORD - 1};
    // For example, a count of 2 needs 6 bytes, padded to 8. position_ is at most size_ here
    // because readInt32 just succeeded.
    if (size_ - position_ < padded_bytes) {
        position_ = size_;
        return String16();
    }
    const size_t units = static_cast<size_t>(length);
    char16_t* const text = static_cast<char16_t*>(heap::allocate(heap::size_of(units, sizeof(char16_t), 0)));
    for (size_t i = 0; i < units; ++i) {
        const size_t at = position_ + 2 * i;
        text[i] = static_cast<char16_t>(data_[at] | (data_[at + 1] << 8));
    }
    position_ += static_cast<size_t>(padded_bytes);
    String16 result(text, units);
    free(text);
    return result;
}

// Owns a copy, so the caller keeps its buffer.
void Parcel::setData(const uint8_t* bytes, size_t length) {
    uint8_t* const copy = static_cast<uint8_t*>(heap::allocate(length));
    if (length > 0) memcpy(copy, bytes, length);
    free(data_);
    data_ = copy;
    size_ = length;
    capacity_ = length;
    position_ = 0;
}

void Parcel::print(TextOutput& to, uint32_t /*flags*/) const {
    if (size_ == 0) {
        to << "Parcel(NULL)";
        return;
    }
    to << "Parcel(";
    // Each line shows 16 bytes as four little-endian words, then the same bytes as characters with
    // '.' for unprintable ones. Blank columns past the end keep the text aligned.
    for (size_t line = 0; line < size_; line += 16) {
        char text[128];
        char printable[17];
        size_t shown = 0;
        int used = snprintf(text, sizeof(text), "\n  0x%08zx: ", line);
        for (size_t word = line; word < line + 16; word += WORD) {
            if (word < size_) {
                uint32_t value = 0;
                for (size_t i = 0; i < WORD && word + i < size_; ++i) {
                    value |= static_cast<uint32_t>(data_[word + i]) << (8 * i);
                    const unsigned char c = data_[word + i];
                    printable[shown++] = isprint(c) ? static_cast<char>(c) : '.';
                }
                used += snprintf(text + used, sizeof(text) - static_cast<size_t>(used), "%08x ", value);
            } else {
                used += snprintf(text + used, sizeof(text) - static_cast<size_t>(used), "         ");
            }
        }
        printable[shown] = '\0';
        to << text << "'" << printable << "'";
    }
    to << ")";
}

}  // namespace orvane

#include <cctype>
#include <cstdio>
#include <cstring>

#include <orvane/binder.h>

namespace orvane {

namespace {

constexpr size_t WORD = 4;

size_t padded(size_t length) { return (length + WORD - 1) & ~(WORD - 1); }

}  // namespace

int32_t Parcel::write(const void* bytes, size_t length) {
    const size_t start = bytes_.size();
    bytes_.resize(start + padded(length), 0);
    if (length > 0) std::memcpy(bytes_.data() + start, bytes, length);
    return NO_ERROR;
}

int32_t Parcel::writeInt32(int32_t value) {
    uint8_t word[WORD];
    for (size_t i = 0; i < WORD; ++i) word[i] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i));
    return write(word, WORD);
}

int32_t Parcel::writeString16(const String16& text) {
    writeInt32(static_cast<int32_t>(text.size()));
    std::vector<uint8_t> units;
    for (size_t i = 0; i <= text.size(); ++i) {
        const char16_t unit = text.string()[i];
        units.push_back(static_cast<uint8_t>(unit & 0xFF));
        units.push_back(static_cast<uint8_t>(unit >> 8));
    }
    return write(units.data(), units.size());
}

int32_t Parcel::writeInterfaceToken(const String16& descriptor) {
    writeInt32(0);
    return writeString16(descriptor);
}

int32_t Parcel::readInt32(int32_t* value) {
    if (position_ > bytes_.size() || bytes_.size() - position_ < WORD) {
        position_ = bytes_.size();
        *value = 0;
        return NOT_ENOUGH_DATA;
    }
    uint32_t word = 0;
    for (size_t i = 0; i < WORD; ++i) word |= static_cast<uint32_t>(bytes_[position_ + i]) << (8 * i);
    position_ += WORD;
    *value = static_cast<int32_t>(word);
    return NO_ERROR;
}

int32_t Parcel::readInt32() {
    int32_t value = 0;
    readInt32(&value);
    return value;
}

String16 Parcel::readString16() {
    int32_t length = 0;
    if (readInt32(&length) != NO_ERROR || length < 0) return String16();
    // The units and their terminator, in 64 bits: a length near 2^31 must not wrap a 32-bit size_t
    // into a small number that passes the check.
    const uint64_t bytes = (static_cast<uint64_t>(length) + 1) * 2;
    const uint64_t padded_bytes = (bytes + WORD - 1) & ~uint64_t{WORD - 1};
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

void Parcel::setData(const uint8_t* bytes, size_t length) {
    bytes_.assign(bytes, bytes + length);
    position_ = 0;
}

void Parcel::print(TextOutput& to, uint32_t /*flags*/) const {
    if (bytes_.empty()) {
        to << "Parcel(NULL)";
        return;
    }
    to << "Parcel(";
    for (size_t line = 0; line < bytes_.size(); line += 16) {
        char text[128];
        int used = std::snprintf(text, sizeof(text), "\n  0x%08zx: ", line);
        std::string printable;
        for (size_t word = line; word < line + 16; word += WORD) {
            if (word < bytes_.size()) {
                uint32_t value = 0;
                for (size_t i = 0; i < WORD && word + i < bytes_.size(); ++i) {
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

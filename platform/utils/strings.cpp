#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <utility>

#include <orvane/utils.h>

#include "heap.h"

namespace orvane {

namespace {

// Empty strings share these and own no block.
char16_t empty_units[1] = {0};
char empty_text[1] = {0};

// One code point from UTF-8 at *p, which is moved past it; malformed, overlong and surrogate sequences
// give U+FFFD.
uint32_t next_code_point(const unsigned char** p) {
    const unsigned char* at = *p;
    // Lead byte: how many continuation bytes follow, and the smallest value that needs them.
    int extra = -1;
    uint32_t point = 0;
    uint32_t minimum = 0;
    if (*at < 0x80) {
        extra = 0;
        point = *at;
    } else if ((*at & 0xE0) == 0xC0) {
        extra = 1;
        point = *at & 0x1F;
        minimum = 0x80;
    } else if ((*at & 0xF0) == 0xE0) {
        extra = 2;
        point = *at & 0x0F;
        minimum = 0x800;
    } else if ((*at & 0xF8) == 0xF0) {
        extra = 3;
        point = *at & 0x07;
        minimum = 0x10000;
    }
    ++at;
    int taken = 0;
    for (; taken < extra && (*at & 0xC0) == 0x80; ++taken, ++at) point = (point << 6) | (*at & 0x3F);
    *p = at;
    if (extra < 0 || taken < extra || point < minimum || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) {
        return 0xFFFD;
    }
    return point;
}

// Copies `length` items of `item_size` bytes and a zero item after them into a new block.
void* terminated_copy(const void* items, size_t length, size_t item_size) {
    void* block = heap::allocate(heap::size_of(length, item_size, item_size));
    if (length > 0) memcpy(block, items, length * item_size);
    memset(static_cast<char*>(block) + length * item_size, 0, item_size);
    return block;
}

}  // namespace

String16::String16() : units_(empty_units), size_(0) {}

String16::String16(const char* utf8) : String16() {
    size_t length = 0;
    for (const auto* p = reinterpret_cast<const unsigned char*>(utf8); *p != 0;) {
        length += next_code_point(&p) >= 0x10000 ? 2 : 1;
    }
    if (length == 0) return;
    units_ = static_cast<char16_t*>(heap::allocate(heap::size_of(length, sizeof(char16_t), sizeof(char16_t))));
    size_t at = 0;
    for (const auto* p = reinterpret_cast<const unsigned char*>(utf8); *p != 0;) {
        uint32_t point = next_code_point(&p);
        if (point >= 0x10000) {
            point -= 0x10000;
            units_[at++] = static_cast<char16_t>(0xD800 + (point >> 10));
            units_[at++] = static_cast<char16_t>(0xDC00 + (point & 0x3FF));
        } else {
            units_[at++] = static_cast<char16_t>(point);
        }
    }
    units_[at] = 0;
    size_ = length;
}

String16::String16(const char16_t* units, size_t length) : String16() {
    if (length == 0) return;
    units_ = static_cast<char16_t*>(terminated_copy(units, length, sizeof(char16_t)));
    size_ = length;
}

String16::String16(const String16& other) : String16(other.units_, other.size_) {}

String16::String16(String16&& other) noexcept : units_(other.units_), size_(other.size_) {
    other.units_ = empty_units;
    other.size_ = 0;
}

String16& String16::operator=(const String16& other) {
    if (this != &other) *this = String16(other);
    return *this;
}

String16& String16::operator=(String16&& other) noexcept {
    std::swap(units_, other.units_);
    std::swap(size_, other.size_);
    return *this;
}

String16::~String16() {
    if (units_ != empty_units) free(units_);
}

bool String16::operator==(const String16& other) const {
    return size_ == other.size_ && memcmp(units_, other.units_, size_ * sizeof(char16_t)) == 0;
}

String8::String8() : text_(empty_text), size_(0), capacity_(0) {}

String8::String8(const char* text) : String8() { append(text); }

String8::String8(const String8& other) : String8() { append(other.text_, other.size_); }

String8::String8(String8&& other) noexcept : text_(other.text_), size_(other.size_), capacity_(other.capacity_) {
    other.text_ = empty_text;
    other.size_ = 0;
    other.capacity_ = 0;
}

String8& String8::operator=(const String8& other) {
    if (this != &other) *this = String8(other);
    return *this;
}

String8& String8::operator=(String8&& other) noexcept {
    std::swap(text_, other.text_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
    return *this;
}

String8::~String8() {
    if (text_ != empty_text) free(text_);
}

void String8::append(const char* text) { append(text, strlen(text)); }

void String8::append(const char* text, size_t length) {
    if (length == 0) return;
    const size_t size = heap::size_of(size_, 1, length);
    if (size > capacity_) {
        // Text from this string itself is found again after the block has moved.
        const bool own = text >= text_ && text < text_ + size_;
        const size_t own_offset = own ? static_cast<size_t>(text - text_) : 0;
        // At least doubled, so that text built a piece at a time is copied a bounded number of times.
        // (One byte short of the largest size: the terminator follows.)
        const size_t doubled = capacity_ > (SIZE_MAX - 1) / 2 ? SIZE_MAX - 1 : capacity_ * 2;
        const size_t capacity = size > doubled ? size : doubled;
        text_ =
            static_cast<char*>(heap::reallocate(text_ == empty_text ? nullptr : text_, heap::size_of(capacity, 1, 1)));
        capacity_ = capacity;
        if (own) text = text_ + own_offset;
    }
    memmove(text_ + size_, text, length);
    text_[size] = 0;
    size_ = size;
}

}  // namespace orvane

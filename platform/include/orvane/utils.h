// The platform utility library (libutils) stand-in: reference counting, strings, vectors and the
// text streams the platform's command-line tools write to.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#define ORVANE_API __attribute__((visibility("default")))

namespace orvane {

// Everything here that allocates is inline, so that it allocates in the program's own C++ runtime: a
// failed allocation meets the program's own new-handler, and no exception ever has to cross from this
// library into the program (each carries its own copy of the runtime). The library itself allocates
// nothing.

// An object shared through strong references (sp); deleted when the last one is dropped.
class ORVANE_API RefBase {
public:
    void incStrong(const void* id) const;
    void decStrong(const void* id) const;
    int32_t getStrongCount() const;

protected:
    RefBase();
    virtual ~RefBase();

private:
    RefBase(const RefBase&) = delete;
    RefBase& operator=(const RefBase&) = delete;
    mutable std::atomic<int32_t> strong_;
};

// Live RefBase objects in the process, so that a tool's tests can show it dropped every reference.
ORVANE_API int32_t liveRefBaseObjects();

template <typename T>
class sp {
public:
    sp() = default;
    sp(T* object) : object_(object) {  // NOLINT: implicit, like a plain pointer
        if (object_ != nullptr) object_->incStrong(this);
    }
    sp(const sp& other) : sp(other.object_) {}
    template <typename U>
    sp(const sp<U>& other) : sp(other.get()) {}  // NOLINT
    sp(sp&& other) noexcept : object_(other.object_) { other.object_ = nullptr; }
    ~sp() { clear(); }

    sp& operator=(const sp& other) {
        sp copy(other);
        std::swap(object_, copy.object_);
        return *this;
    }
    sp& operator=(sp&& other) noexcept {
        std::swap(object_, other.object_);
        return *this;
    }

    void clear() {
        if (object_ != nullptr) object_->decStrong(this);
        object_ = nullptr;
    }
    T* get() const { return object_; }
    T* operator->() const { return object_; }
    T& operator*() const { return *object_; }
    bool operator==(std::nullptr_t) const { return object_ == nullptr; }
    bool operator!=(std::nullptr_t) const { return object_ != nullptr; }

private:
    T* object_ = nullptr;
};

// UTF-16 text; built from 8-bit text read as UTF-8 (bytes that are not UTF-8 become U+FFFD).
class ORVANE_API String16 {
public:
    String16() = default;
    inline explicit String16(const char* utf8);
    String16(const char16_t* units, size_t length) : units_(units, length) {}

    size_t size() const { return units_.size(); }
    const char16_t* string() const { return units_.c_str(); }
    bool operator==(const String16& other) const { return units_ == other.units_; }

private:
    std::u16string units_;
};

inline String16::String16(const char* utf8) {
    const auto* p = reinterpret_cast<const unsigned char*>(utf8);
    while (*p != 0) {
        // Lead byte: how many continuation bytes follow, and the smallest value that needs them.
        int extra = -1;
        uint32_t point = 0;
        uint32_t minimum = 0;
        if (*p < 0x80) {
            extra = 0;
            point = *p;
        } else if ((*p & 0xE0) == 0xC0) {
            extra = 1;
            point = *p & 0x1F;
            minimum = 0x80;
        } else if ((*p & 0xF0) == 0xE0) {
            extra = 2;
            point = *p & 0x0F;
            minimum = 0x800;
        } else if ((*p & 0xF8) == 0xF0) {
            extra = 3;
            point = *p & 0x07;
            minimum = 0x10000;
        }
        ++p;
        int taken = 0;
        for (; taken < extra && (*p & 0xC0) == 0x80; ++taken, ++p) point = (point << 6) | (*p & 0x3F);
        if (extra < 0 || taken < extra || point < minimum || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) {
            point = 0xFFFD;
        }
        if (point >= 0x10000) {
            point -= 0x10000;
            units_ += static_cast<char16_t>(0xD800 + (point >> 10));
            units_ += static_cast<char16_t>(0xDC00 + (point & 0x3FF));
        } else {
            units_ += static_cast<char16_t>(point);
        }
    }
}

class ORVANE_API String8 {
public:
    String8() = default;
    explicit String8(const char* text) : text_(text) {}

    void append(const char* text) { text_ += text; }
    void append(const char* text, size_t length) { text_.append(text, length); }
    size_t size() const { return text_.size(); }
    const char* string() const { return text_.c_str(); }

private:
    std::string text_;
};

template <typename T>
class Vector {
public:
    size_t size() const { return items_.size(); }
    const T& itemAt(size_t index) const { return items_[index]; }
    const T& operator[](size_t index) const { return items_[index]; }
    void add(const T& item) { items_.push_back(item); }

private:
    std::vector<T> items_;
};

// A text stream on a file descriptor, unbuffered so that standard output and error keep their order.
class ORVANE_API TextOutput {
public:
    explicit TextOutput(int fd) : fd_(fd) {}
    TextOutput& write(const char* text, size_t length);

private:
    int fd_;
};

ORVANE_API TextOutput& operator<<(TextOutput& out, const char* text);
ORVANE_API TextOutput& operator<<(TextOutput& out, const std::string& text);
ORVANE_API TextOutput& operator<<(TextOutput& out, uint32_t value);
ORVANE_API TextOutput& operator<<(TextOutput& out, int32_t value);
inline TextOutput& operator<<(TextOutput& out, TextOutput& (*manipulator)(TextOutput&)) { return manipulator(out); }

ORVANE_API TextOutput& endl(TextOutput& out);
ORVANE_API extern TextOutput& aout;
ORVANE_API extern TextOutput& aerr;

}  // namespace orvane

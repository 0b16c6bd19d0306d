// The platform utility library (libutils): reference counting, strings, vectors and the text streams
// the platform's command-line tools write to. This header declares the library's API; the library
// does the work, allocation included, in its own code. Nothing here needs a C++ runtime in the caller:
// no exceptions, no RTTI, no standard containers.
//
// Allocation failure. The platform libraries never hand back a half-made string, vector, parcel or
// object. When an allocation fails (or a size cannot be represented), they call the process's
// out-of-memory handler, which must not return: a tool reports the failure and exits. With no handler
// installed, or if it returns, the process aborts. A caller therefore never checks a status for
// memory, and never sees a value that an allocation failure has changed.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <new>
#include <utility>

#define ORVANE_API __attribute__((visibility("default")))

namespace orvane {

using OutOfMemoryHandler = void (*)();
// Installs the process-wide handler for failed allocations; returns the one it replaces.
ORVANE_API OutOfMemoryHandler setOutOfMemoryHandler(OutOfMemoryHandler handler);

// An object shared through strong references (sp); deleted when the last one is dropped.
class ORVANE_API RefBase {
public:
    void incStrong(const void* id) const;
    void decStrong(const void* id) const;

    // Objects live in the library's heap: a failed allocation goes to the out-of-memory handler.
    static void* operator new(size_t size);
    static void operator delete(void* object);

protected:
    RefBase();
    virtual ~RefBase();

private:
    RefBase(const RefBase&) = delete;
    RefBase& operator=(const RefBase&) = delete;
    mutable int32_t strong_;
};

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
    bool operator==(decltype(nullptr)) const { return object_ == nullptr; }
    bool operator!=(decltype(nullptr)) const { return object_ != nullptr; }

private:
    T* object_ = nullptr;
};

// UTF-16 text; built from 8-bit text read as UTF-8 (bytes that are not UTF-8 become U+FFFD).
class ORVANE_API String16 {
public:
    String16();
    explicit String16(const char* utf8);
    String16(const char16_t* units, size_t length);
    String16(const String16& other);
    String16(String16&& other) noexcept;
    String16& operator=(const String16& other);
    String16& operator=(String16&& other) noexcept;
    ~String16();

    size_t size() const { return size_; }
    // The code units, followed by a 0 unit; never null.
    const char16_t* string() const { return units_; }
    bool operator==(const String16& other) const;

private:
    char16_t* units_;
    size_t size_;
};

// 8-bit text.
class ORVANE_API String8 {
public:
    String8();
    explicit String8(const char* text);
    String8(const String8& other);
    String8(String8&& other) noexcept;
    String8& operator=(const String8& other);
    String8& operator=(String8&& other) noexcept;
    ~String8();

    void append(const char* text);
    void append(const char* text, size_t length);
    size_t size() const { return size_; }
    // The text, followed by a 0 byte; never null.
    const char* string() const { return text_; }

private:
    char* text_;
    size_t size_;
    size_t capacity_;  // bytes the block holds before its terminator
};

// The item store behind Vector<T>: the library keeps the items; the template only says how one is
// copied, moved and destroyed.
class ORVANE_API VectorImpl {
public:
    using copy_item_fn = void (*)(void* to, const void* from);
    using move_item_fn = void (*)(void* to, void* from);  // leaves `from` destroyed
    using destroy_item_fn = void (*)(void* item);

protected:
    VectorImpl(size_t item_size, copy_item_fn copy, move_item_fn move, destroy_item_fn destroy);
    VectorImpl(const VectorImpl& other);
    VectorImpl(VectorImpl&& other) noexcept;
    VectorImpl& operator=(const VectorImpl& other);
    VectorImpl& operator=(VectorImpl&& other) noexcept;
    ~VectorImpl();

    size_t count() const { return count_; }
    const void* itemLocation(size_t index) const { return static_cast<const char*>(items_) + index * item_size_; }
    void addCopy(const void* item);

private:
    void release();

    void* items_;
    size_t count_;
    size_t capacity_;
    size_t item_size_;
    copy_item_fn copy_;
    move_item_fn move_;
    destroy_item_fn destroy_;
};

template <typename T>
class Vector : private VectorImpl {
public:
    Vector() : VectorImpl(sizeof(T), copy_item, move_item, destroy_item) {}

    size_t size() const { return count(); }
    const T& itemAt(size_t index) const { return *static_cast<const T*>(itemLocation(index)); }
    const T& operator[](size_t index) const { return itemAt(index); }
    void add(const T& item) { addCopy(&item); }

private:
    static void copy_item(void* to, const void* from) { new (to) T(*static_cast<const T*>(from)); }
    static void move_item(void* to, void* from) {
        T* const item = static_cast<T*>(from);
        new (to) T(static_cast<T&&>(*item));
        item->~T();
    }
    static void destroy_item(void* item) { static_cast<T*>(item)->~T(); }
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
ORVANE_API TextOutput& operator<<(TextOutput& out, uint32_t value);
ORVANE_API TextOutput& operator<<(TextOutput& out, int32_t value);
inline TextOutput& operator<<(TextOutput& out, TextOutput& (*manipulator)(TextOutput&)) { return manipulator(out); }

ORVANE_API TextOutput& endl(TextOutput& out);
ORVANE_API extern TextOutput& aout;
ORVANE_API extern TextOutput& aerr;

}  // namespace orvane

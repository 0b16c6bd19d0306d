// The module's three conversions as the platform's other components reach them (by their exported
// names), and buffers that end where an inaccessible page begins.
#pragma once

#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>

#include "blit_fixture.h"

// The conversions as the platform's other components reach them: by their exported names.
class ConversionTest : public BlitTest {
protected:
    template <typename Fn>
    Fn lookup(const char* symbol) {
        auto found = reinterpret_cast<Fn>(dlsym(module_.library, symbol));
        EXPECT_NE(found, nullptr) << "no export " << symbol;
        return found;
    }

    layout_conversion_fn to_q2x() { return lookup<layout_conversion_fn>(CONVERT_TO_Q2X_SYMBOL); }
    layout_conversion_fn to_orvane() { return lookup<layout_conversion_fn>(CONVERT_TO_ORVANE_SYMBOL); }
    yv12_conversion_fn yv12() { return lookup<yv12_conversion_fn>(CONVERT_YV12_SYMBOL); }
};

// Bytes that end exactly where an inaccessible page begins: a read or write one byte past them stops
// the test with SIGSEGV instead of passing unseen.
struct guarded_buffer_t {
    uint8_t* mapping = nullptr;
    size_t mapped = 0;
    uint8_t* bytes = nullptr;
    size_t size;
    private_handle_t handle{};

    guarded_buffer_t(size_t size, uint32_t width, uint8_t fill) : size(size) {
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        const size_t pages = (size + page - 1) / page;
        mapped = (pages + 1) * page;
        void* at = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        EXPECT_NE(at, MAP_FAILED);
        mapping = static_cast<uint8_t*>(at);
        EXPECT_EQ(mprotect(mapping + pages * page, page, PROT_NONE), 0);
        bytes = mapping + pages * page - size;
        std::memset(bytes, fill, size);
        handle.base = bytes;
        handle.width = width;
        handle.size = static_cast<uint32_t>(size);
    }
    ~guarded_buffer_t() { munmap(mapping, mapped); }
    guarded_buffer_t(const guarded_buffer_t&) = delete;
    guarded_buffer_t& operator=(const guarded_buffer_t&) = delete;

    bool all(uint8_t value) const {
        return std::all_of(bytes, bytes + size, [value](uint8_t b) { return b == value; });
    }
};

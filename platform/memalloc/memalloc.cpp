#include "memalloc_control.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <new>

namespace {

constexpr int32_t FORMAT_YV12 = 0x32315659;
std::atomic<int> live_buffers{0};
std::atomic<int> next_failure{0};
std::atomic<uint32_t> next_buffer_id{0x100};

uint32_t align16(uint32_t value) { return (value + 15u) & ~15u; }

}  // namespace

size_t memalloc_buffer_size(uint32_t w, uint32_t h, int32_t format) {
    if (format == FORMAT_YV12) {
        const size_t chroma_plane = static_cast<size_t>(h) * align16(w / 2) / 2;
        return static_cast<size_t>(w) * h + 2 * chroma_plane;
    }
    return static_cast<size_t>(w) * h * 4;
}

int alloc_buffer(private_handle_t** handle, uint32_t w, uint32_t h, int32_t format, uint32_t usage) {
    if (handle == nullptr) return -EINVAL;
    if (const int error = next_failure.exchange(0); error != 0) return -error;
    const size_t size = memalloc_buffer_size(w, h, format);
    auto* fresh = new (std::nothrow) private_handle_t{};
    void* pixels = std::malloc(size == 0 ? 1 : size);
    if (fresh == nullptr || pixels == nullptr) {
        delete fresh;
        std::free(pixels);
        return -ENOMEM;
    }
    fresh->version = sizeof(private_handle_t);
    fresh->buffer_id = next_buffer_id++;
    fresh->magic = PRIVATE_HANDLE_MAGIC;
    fresh->size = static_cast<uint32_t>(size);
    fresh->format = format;
    fresh->offset = fresh->buffer_id * 0x1000;
    fresh->usage = usage;
    fresh->base = pixels;
    fresh->height = h;
    fresh->width = w;
    ++live_buffers;
    *handle = fresh;
    return 0;
}

int free_buffer(private_handle_t* handle) {
    if (handle == nullptr || handle->magic != PRIVATE_HANDLE_MAGIC) return -EINVAL;
    handle->magic = 0;
    std::free(handle->base);
    delete handle;
    --live_buffers;
    return 0;
}

int memalloc_live_buffers() { return live_buffers.load(); }

void memalloc_fail_next(int error) { next_failure.store(error); }

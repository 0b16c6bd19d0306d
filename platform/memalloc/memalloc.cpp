#include "memalloc_control.h"

#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <new>

namespace {

std::atomic<int> live_buffers{0};
std::atomic<int> next_failure{0};
std::atomic<uint32_t> next_buffer_id{0x100};

// A buffer and its place in the list of live buffers, in one allocation: the handle comes first, so
// that the handle a caller frees is the record's address.
struct buffer_record_t {
    private_handle_t handle;
    buffer_record_t* next;
};
static_assert(offsetof(buffer_record_t, handle) == 0);

pthread_mutex_t live_list_mutex = PTHREAD_MUTEX_INITIALIZER;
buffer_record_t* live_list = nullptr;

uint64_t align16(uint64_t value) { return (value + 15u) & ~uint64_t{15}; }
uint64_t align2048(uint64_t value) { return (value + 2047u) & ~uint64_t{2047}; }

// The bytes a buffer of that format holds at w x h, in 64 bits so that nothing wraps; false for a format
// the allocator does not know.
bool buffer_bytes(uint32_t w, uint32_t h, int32_t format, uint64_t* bytes) {
    const uint64_t pixels = uint64_t{w} * h;
    const uint64_t stride = align16(w);
    const uint64_t chroma_rows = (uint64_t{h} + 1) / 2;
    // clang-format off: one line a kind of format, as a table
    switch (format) {
        case 1:
        case 2:
        case 5: *bytes = pixels * 4; return true;  // RGBA, RGBX, BGRA 8888
        case 3: *bytes = pixels * 3; return true;  // RGB 888
        case 4:
        case 6:
        case 7: *bytes = pixels * 2; return true;  // RGB 565, RGBA 5551, RGBA 4444
        case FORMAT_YCBCR_422_SP: *bytes = 2 * stride * h; return true;
        case FORMAT_YCRCB_420_SP:
        case FORMAT_YCRCB_420_SP_ADRENO:
        case 0x10A:
        case 0x10B: *bytes = stride * h + stride * chroma_rows; return true;
        case FORMAT_YCBCR_420_SP_TILED: *bytes = align2048(stride * h) + stride * chroma_rows; return true;
        case FORMAT_YV12: *bytes = pixels + 2 * (uint64_t{h} * align16(w / 2) / 2); return true;
        default: return false;
    }
    // clang-format on
}

}  // namespace

size_t memalloc_buffer_size(uint32_t w, uint32_t h, int32_t format) {
    uint64_t bytes = 0;
    if (!buffer_bytes(w, h, format, &bytes) || bytes > SIZE_MAX) return 0;
    return static_cast<size_t>(bytes);
}

int alloc_buffer(private_handle_t** handle, uint32_t w, uint32_t h, int32_t format, uint32_t usage) {
    if (handle == nullptr) return -EINVAL;
    if (const int error = next_failure.exchange(0); error != 0) return -error;
    // The phone's allocator knows its formats and refuses others; nor does it hand out a buffer whose
    // size does not fit the handle's 32-bit word.
    uint64_t bytes = 0;
    if (!buffer_bytes(w, h, format, &bytes)) return -EINVAL;
    if (bytes > UINT32_MAX) return -ENOMEM;
    const auto size = static_cast<size_t>(bytes);
    auto* record = new (std::nothrow) buffer_record_t{};
    void* pixels = std::malloc(size == 0 ? 1 : size);
    if (record == nullptr || pixels == nullptr) {
        delete record;
        std::free(pixels);
        return -ENOMEM;
    }
    private_handle_t* fresh = &record->handle;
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
    pthread_mutex_lock(&live_list_mutex);
    record->next = live_list;
    live_list = record;
    pthread_mutex_unlock(&live_list_mutex);
    ++live_buffers;
    *handle = fresh;
    return 0;
}

int free_buffer(private_handle_t* handle) {
    if (handle == nullptr || handle->magic != PRIVATE_HANDLE_MAGIC) return -EINVAL;
    auto* record = reinterpret_cast<buffer_record_t*>(handle);
    pthread_mutex_lock(&live_list_mutex);
    for (buffer_record_t** link = &live_list; *link != nullptr; link = &(*link)->next) {
        if (*link == record) {
            *link = record->next;
            break;
        }
    }
    pthread_mutex_unlock(&live_list_mutex);
    handle->magic = 0;
    std::free(handle->base);
    delete record;
    --live_buffers;
    return 0;
}

int memalloc_find_buffer(uint32_t buffer_id, memalloc_buffer_view_t* view) {
    int found = 0;
    pthread_mutex_lock(&live_list_mutex);
    for (const buffer_record_t* record = live_list; record != nullptr; record = record->next) {
        if (record->handle.buffer_id == buffer_id) {
            view->pixels = static_cast<uint8_t*>(record->handle.base);
            view->size = record->handle.size;
            view->offset = record->handle.offset;
            const uint32_t w = record->handle.width;
            switch (record->handle.format) {
                case FORMAT_YV12:
                    view->luma_stride = w;
                    view->chroma_stride = w / 2 * 2;
                    break;
                case FORMAT_YCRCB_420_SP:
                case FORMAT_YCRCB_420_SP_ADRENO:
                case 0x10A:
                case 0x10B: view->luma_stride = view->chroma_stride = static_cast<uint32_t>(align16(w)); break;
                default: view->luma_stride = view->chroma_stride = 0; break;
            }
            found = 1;
            break;
        }
    }
    pthread_mutex_unlock(&live_list_mutex);
    return found;
}

int memalloc_live_buffers() { return live_buffers.load(); }

void memalloc_fail_next(int error) { next_failure.store(error); }

// The platform graphics-memory allocator (libmemalloc): buffer handles and the two calls the
// graphics components use. The handle words at 12, 20, 24, 32, 40 and 56 are read by the copybit module.
#pragma once

#include <cstddef>
#include <cstdint>

#define MEMALLOC_API extern "C" __attribute__((visibility("default")))

constexpr uint32_t PRIVATE_HANDLE_MAGIC = 0x3141592;

// The platform's pixel formats (a buffer's and an image's `format` word) that the graphics components
// name; the allocator knows these and the RGB ones (1 to 7), and refuses any other.
constexpr int32_t FORMAT_RGBA_8888 = 1;
constexpr int32_t FORMAT_YCBCR_422_SP = 0x10;
constexpr int32_t FORMAT_YCRCB_420_SP = 0x11;
constexpr int32_t FORMAT_YCBCR_420_SP_TILED = 0x102;  // chroma plane on a 2048-byte boundary
constexpr int32_t FORMAT_YCRCB_420_SP_ADRENO = 0x109;
constexpr int32_t FORMAT_YV12 = 0x32315659;  // 'Y','V','1','2'

// Handle flag that asks the display driver for its source hint (request flag 0x1000000).
constexpr uint32_t PRIVATE_HANDLE_FLAG_BLIT_HINT = 0x40;

struct private_handle_t {
    int32_t version;
    int32_t num_fds;
    int32_t num_ints;
    uint32_t buffer_id;
    uint32_t magic;
    uint32_t size;
    uint32_t flags;
    int32_t format;
    uint32_t offset;
    uint32_t usage;
    union {  // a 4-byte pointer on the phone; 8 bytes of room keep the later words in place elsewhere
        void* base;
        uint64_t base_storage;
    };
    uint32_t gpu_address;
    uint32_t height;
    uint32_t width;
    uint32_t reserved;
};
static_assert(offsetof(private_handle_t, buffer_id) == 12);
static_assert(offsetof(private_handle_t, size) == 20);
static_assert(offsetof(private_handle_t, flags) == 24);
static_assert(offsetof(private_handle_t, offset) == 32);
static_assert(offsetof(private_handle_t, base) == 40);
static_assert(offsetof(private_handle_t, width) == 56);

// 0 with *handle set to a new buffer of the bytes `format` needs at w x h (rows of 16-byte multiples for
// the YUV formats but YV12); a negated errno otherwise (-EINVAL for a format it does not know), *handle
// untouched.
MEMALLOC_API int alloc_buffer(private_handle_t** handle, uint32_t w, uint32_t h, int32_t format, uint32_t usage);
MEMALLOC_API int free_buffer(private_handle_t* handle);

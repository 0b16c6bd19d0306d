// Development-machine side of the allocator stand-in: what tests, the tour and the benchmarks use to
// size buffers, watch for leaks and refuse allocations, and what the simulated display controller uses
// to find a buffer's pixels. Product code never includes it.
#pragma once

#include <orvane/memalloc.h>

// Bytes a buffer of that format and size holds (what alloc_buffer gives it); 0 for a format it refuses.
MEMALLOC_API size_t memalloc_buffer_size(uint32_t w, uint32_t h, int32_t format);

// Live buffer count, and a refusal of the next allocation.
MEMALLOC_API int memalloc_live_buffers();
MEMALLOC_API void memalloc_fail_next(int error);

// A live buffer as the display driver sees it: its pixel memory, its size in bytes and the offset that
// handles carry for it.
struct memalloc_buffer_view_t {
    uint8_t* pixels;
    size_t size;
    uint32_t offset;
    // How the buffer lays out a YUV 4:2:0 picture's rows, in bytes from one to the next: luma, then
    // chroma. A semi-planar buffer's rows are 16-aligned; a YV12 buffer's luma rows are its width, and
    // what the YV12 conversion writes into it packs its chroma pairs row after row. 0 for other formats.
    uint32_t luma_stride;
    uint32_t chroma_stride;
};

// 1 with *view filled in when a live buffer has that id; 0 otherwise. The simulated kernel looks this
// up by name at run time, so that it needs the allocator only where one is loaded.
MEMALLOC_API int memalloc_find_buffer(uint32_t buffer_id, memalloc_buffer_view_t* view);
constexpr const char* MEMALLOC_FIND_BUFFER_SYMBOL = "memalloc_find_buffer";

// Development-machine side of the allocator stand-in: what tests, the tour and the benchmarks use to
// size buffers, watch for leaks and refuse allocations. Product code never includes it.
#pragma once

#include <orvane/memalloc.h>

// Bytes a buffer of that format and size holds.
MEMALLOC_API size_t memalloc_buffer_size(uint32_t w, uint32_t h, int32_t format);

// Live buffer count, and a refusal of the next allocation.
MEMALLOC_API int memalloc_live_buffers();
MEMALLOC_API void memalloc_fail_next(int error);

// Allocation-failure injection for tests: the Nth allocation (malloc, calloc, realloc, and operator new
// through them) fails once with ENOMEM, and a run's allocations can be counted.
//
// Preloaded into a child process (LD_PRELOAD=liballocfault.so), it is driven by the environment:
//   ORVANE_FAIL_ALLOCATION=N          the Nth allocation of the process fails (1-based)
//   ORVANE_ALLOCATION_COUNT_FILE=PATH the number of allocations is written there when the process exits
// Linked by a test program (ahead of the C library, so it takes over every allocation of the process), it
// is driven by the calls below, and can be limited to the allocations made from chosen loaded objects (a
// module under test and its allocator), whose live blocks it tracks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#define ALLOC_FAULT_API __attribute__((visibility("default")))

namespace alloc_fault {

// Counts and fails only allocations called from the loaded objects that hold these addresses (none:
// every allocation of the process). Clears the count and any armed failure.
ALLOC_FAULT_API void count_only_from(std::initializer_list<const void*> addresses);
// The nth counted allocation from now fails (1-based); 0 disarms. Clears the count.
ALLOC_FAULT_API void fail_nth(uint64_t n);
ALLOC_FAULT_API uint64_t counted();
// Whether the armed failure has happened.
ALLOC_FAULT_API bool failure_happened();
// Blocks from the chosen objects not yet freed (only while limited to chosen objects).
ALLOC_FAULT_API int64_t live_blocks();

}  // namespace alloc_fault

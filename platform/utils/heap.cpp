#include "heap.h"

#include <stdlib.h>

namespace orvane {

namespace {
// Read and written with atomic builtins: a tool installs it at start, any thread may meet a failure.
OutOfMemoryHandler out_of_memory_handler = nullptr;
}  // namespace

OutOfMemoryHandler setOutOfMemoryHandler(OutOfMemoryHandler handler) {
    return __atomic_exchange_n(&out_of_memory_handler, handler, __ATOMIC_ACQ_REL);
}

namespace heap {

void out_of_memory() {
    const OutOfMemoryHandler handler = __atomic_load_n(&out_of_memory_handler, __ATOMIC_ACQUIRE);
    if (handler != nullptr) handler();
    abort();
}

void* allocate(size_t bytes) {
    void* block = malloc(bytes == 0 ? 1 : bytes);
    if (block == nullptr) out_of_memory();
    return block;
}

void* reallocate(void* block, size_t bytes) {
    void* grown = realloc(block, bytes == 0 ? 1 : bytes);
    if (grown == nullptr) out_of_memory();
    return grown;
}

size_t size_of(size_t count, size_t item_size, size_t extra) {
    size_t bytes = 0;
    if (__builtin_mul_overflow(count, item_size, &bytes) || __builtin_add_overflow(bytes, extra, &bytes)) {
        out_of_memory();
    }
    return bytes;
}

}  // namespace heap
}  // namespace orvane

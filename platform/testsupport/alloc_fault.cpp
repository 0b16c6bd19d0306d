/*
 * Takes over malloc, calloc, realloc and free for the whole process and passes each call on to the
 * C library's __libc_ entry points, after deciding from the caller's return address whether the
 * call counts. Counted calls bump one shared counter, and the call whose number equals fail_at
 * returns null with ENOMEM. Once count_only_from has recorded the address ranges of chosen loaded
 * objects, blocks they receive go into a lock-free hash set, so live_blocks reports what they have
 * not freed; with no ranges every call counts and nothing is tracked. The failing number comes
 * from ORVANE_FAIL_ALLOCATION at load or from fail_nth, and the final count is written to
 * ORVANE_ALLOCATION_COUNT_FILE at exit.
 */
#include "alloc_fault.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" {
// The replacements reach the C library's allocator through these; calling malloc from inside them
// would recurse into them.
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void __libc_free(void* block);
}

namespace {

struct range_t {
    uintptr_t start;
    uintptr_t end;
};

// At most four objects; add_range publishes range_count with release only after writing the entry,
// and readers load it with acquire, so they never see an unfilled range.
constexpr int MAX_RANGES = 4;
range_t ranges[MAX_RANGES];
std::atomic<int> range_count{0};

// seen numbers counted calls from 1 after fail_nth; fail_at 0 never equals an incremented count,
// so it disarms.
std::atomic<uint64_t> seen{0};
std::atomic<uint64_t> fail_at{0};
std::atomic<bool> failed{false};

// Blocks handed to the chosen objects, so that what they leak can be counted. Open addressing with
// tombstones, so that a lookup ends at the first never-used slot; a full table stops tracking rather
// than failing an allocation.
constexpr size_t TABLE_SIZE = 1 << 14;
// Neither 0 nor 1 is a block address that malloc hands out (track skips null), so both can serve
// as slot markers.
constexpr uintptr_t UNUSED = 0;
constexpr uintptr_t FREED = 1;
std::atomic<uintptr_t> live_table[TABLE_SIZE];
std::atomic<int64_t> live{0};

size_t slot_of(uintptr_t block) { return (block >> 4) * 2654435761u % TABLE_SIZE; }

void remember(void* block) {
    const auto key = reinterpret_cast<uintptr_t>(block);
    for (size_t i = 0, at = slot_of(key); i < TABLE_SIZE; ++i, at = (at + 1) % TABLE_SIZE) {
        uintptr_t slot = live_table[at].load();
        // The compare-exchange keeps two threads from claiming one slot; the loser probes on. A
        // full table returns without counting the block.
        if ((slot == UNUSED || slot == FREED) && live_table[at].compare_exchange_strong(slot, key)) {
            ++live;
            return;
        }
    }
}

void forget(void* block) {
    const auto key = reinterpret_cast<uintptr_t>(block);
    for (size_t i = 0, at = slot_of(key); i < TABLE_SIZE; ++i, at = (at + 1) % TABLE_SIZE) {
        uintptr_t slot = live_table[at].load();
        // Reaching a never-used slot means the block was never remembered; FREED tombstones keep
        // keys stored further along the probe chain reachable.
        if (slot == UNUSED) return;
        if (slot == key && live_table[at].compare_exchange_strong(slot, FREED)) {
            --live;
            return;
        }
    }
}

bool from_chosen(const void* caller) {
    const int count = range_count.load(std::memory_order_acquire);
    const auto address = reinterpret_cast<uintptr_t>(caller);
    for (int i = 0; i < count; ++i) {
        if (address >= ranges[i].start && address < ranges[i].end) return true;
    }
    return false;
}

// Whether this allocation is counted, and whether it is the one to fail.
bool counts(const void* caller) { return range_count.load(std::memory_order_acquire) == 0 || from_chosen(caller); }

bool should_fail() {
    // The atomic increment gives concurrent calls distinct numbers, so only one call matches, and
    // later calls pass fail_at and succeed.
    const uint64_t n = ++seen;
    if (n != fail_at.load(std::memory_order_relaxed)) return false;
    failed = true;
    return true;
}

void* track(void* block, bool chosen) {
    if (block != nullptr && chosen) remember(block);
    return block;
}

// Called for each loaded object; data carries the base dladdr found. Returning 1 stops the walk at
// the matching object. Its range spans the lowest to the highest PT_LOAD segment, and an object
// without any is skipped.
int add_range(dl_phdr_info* info, size_t, void* data) {
    const auto base = reinterpret_cast<uintptr_t>(data);
    if (info->dlpi_addr != base) return 0;
    range_t range{UINTPTR_MAX, 0};
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        if (segment.p_type != PT_LOAD) continue;
        range.start = std::min<uintptr_t>(range.start, info->dlpi_addr + segment.p_vaddr);
        range.end = std::max<uintptr_t>(range.end, info->dlpi_addr + segment.p_vaddr + segment.p_memsz);
    }
    const int count = range_count.load();
    if (count < MAX_RANGES && range.end > range.start) {
        ranges[count] = range;
        range_count.store(count + 1, std::memory_order_release);
    }
    return 1;
}

unsigned long long number_from_environment(const char* name) {
    const char* text = std::getenv(name);
    return text != nullptr ? std::strtoull(text, nullptr, 10) : 0;
}

// Runs when the library loads, so a preloaded child can fail allocations made before main; a
// missing or unparsable value gives 0, which disarms.
__attribute__((constructor)) void read_environment() { fail_at = number_from_environment("ORVANE_FAIL_ALLOCATION"); }

__attribute__((destructor)) void write_count() {
    const char* path = std::getenv("ORVANE_ALLOCATION_COUNT_FILE");
    if (path == nullptr) return;
    char text[32];
    const int length = std::snprintf(text, sizeof(text), "%llu\n", static_cast<unsigned long long>(seen.load()));
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    if (write(fd, text, static_cast<size_t>(length)) != length) std::perror("alloc_fault");
    close(fd);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void* malloc(size_t size) {
    const bool chosen = counts(__builtin_return_address(0));
    if (chosen && should_fail()) {
        errno = ENOMEM;
        return nullptr;
    }
    // Blocks are tracked only while ranges are set, so with none live stays 0.
    return track(__libc_malloc(size), chosen && range_count.load() != 0);
}

extern "C" __attribute__((visibility("default"))) void* calloc(size_t count, size_t size) {
    const bool chosen = counts(__builtin_return_address(0));
    if (chosen && should_fail()) {
        errno = ENOMEM;
        return nullptr;
    }
    return track(__libc_calloc(count, size), chosen && range_count.load() != 0);
}

extern "C" __attribute__((visibility("default"))) void* realloc(void* block, size_t size) {
    const bool chosen = counts(__builtin_return_address(0));
    if (chosen && should_fail()) {
        errno = ENOMEM;
        return nullptr;
    }
    void* moved = __libc_realloc(block, size);
    // On success, or when size 0 frees the block, the old block is forgotten whoever called; on
    // failure it stays live.
    if (moved != nullptr || size == 0) {
        if (block != nullptr && range_count.load() != 0) forget(block);
        track(moved, chosen && range_count.load() != 0);
    }
    return moved;
}

extern "C" __attribute__((visibility("default"))) void free(void* block) {
    // Any caller's free removes the block; for an untracked block forget simply finds nothing.
    if (block != nullptr && range_count.load(std::memory_order_relaxed) != 0) forget(block);
    __libc_free(block);
}

namespace alloc_fault {

// Clears the old ranges first; an address dladdr cannot place adds no range, and if none is added
// every call counts again.
void count_only_from(std::initializer_list<const void*> addresses) {
    range_count.store(0);
    for (const void* address : addresses) {
        Dl_info info{};
        if (dladdr(address, &info) != 0) dl_iterate_phdr(add_range, info.dli_fbase);
    }
    fail_nth(0);
}

void fail_nth(uint64_t n) {
    fail_at = n;
    failed = false;
    // The count restarts, so fail_nth(3) fails the third counted call from now.
    seen = 0;
}

uint64_t counted() { return seen.load(); }
bool failure_happened() { return failed.load(); }
int64_t live_blocks() { return live.load(); }

}  // namespace alloc_fault

// The loop every vector row function shares: two vectors a step, one more if half a step is left,
// and a last vector that ends at the row's end, overlapping pairs already written with the same
// bytes, so the remainder never falls back to a byte-by-byte crawl. The same overlap at the start
// lets the loop's stores begin on a STORE_ALIGN boundary, where none of them straddles two cache
// lines. Rows shorter than one vector go to `narrower`.
#pragma once

#include <cstddef>
#include <cstdint>

using interleave_kernel_fn = void (*)(const uint8_t* cr, const uint8_t* cb, uint8_t* out);
// Runs `steps` steps of two vectors from the given pointers.
using interleave_steps_fn = void (*)(const uint8_t* cr, const uint8_t* cb, uint8_t* out, size_t steps);

// KERNEL interleaves PAIRS pairs with stores of STORE_ALIGN bytes; being a template argument it is
// inlined into the loop. STEPS, where given, runs the two-vector steps instead of a loop of KERNEL
// (for a CPU whose compiler indexes every access of such a loop where a hand-written one moves the
// pointers inside the loads and stores).
template <size_t PAIRS, size_t STORE_ALIGN, interleave_kernel_fn KERNEL, interleave_steps_fn STEPS = nullptr>
inline void interleave_in_vectors(const uint8_t* cr, const uint8_t* cb, uint8_t* out, size_t n,
                                  void (*narrower)(const uint8_t*, const uint8_t*, uint8_t*, size_t)) {
    if (n < PAIRS) {
        narrower(cr, cb, out, n);
        return;
    }
    static_assert(STORE_ALIGN / 2 <= PAIRS, "the aligning head must fit in one vector");
    size_t i = 0;
    const size_t misalignment = reinterpret_cast<uintptr_t>(out) % STORE_ALIGN;
    if (misalignment != 0 && misalignment % 2 == 0) {
        KERNEL(cr, cb, out);
        i = (STORE_ALIGN - misalignment) / 2;
    }
    if constexpr (STEPS != nullptr) {
        const size_t steps = (n - i) / (2 * PAIRS);
        if (steps != 0) STEPS(cr + i, cb + i, out + 2 * i, steps);
        i += steps * 2 * PAIRS;
    } else {
        for (; i + 2 * PAIRS <= n; i += 2 * PAIRS) {
            KERNEL(cr + i, cb + i, out + 2 * i);
            KERNEL(cr + i + PAIRS, cb + i + PAIRS, out + 2 * i + 2 * PAIRS);
        }
    }
    for (; i + PAIRS <= n; i += PAIRS) KERNEL(cr + i, cb + i, out + 2 * i);
    if (i < n) KERNEL(cr + n - PAIRS, cb + n - PAIRS, out + 2 * (n - PAIRS));
}

// The loop every vector row function shares: two vectors a step, one more if half a step is left,
// and a last vector that ends at the row's end, overlapping pairs already written with the same
// bytes, so the remainder never falls back to a byte-by-byte crawl. Rows shorter than one vector go to
// `narrower`.
#pragma once

#include <cstddef>
#include <cstdint>

using interleave_kernel_fn = void (*)(const uint8_t* cr, const uint8_t* cb, uint8_t* out);

// KERNEL interleaves PAIRS pairs; being a template argument it is inlined into the loop.
template <size_t PAIRS, interleave_kernel_fn KERNEL>
inline void interleave_in_vectors(const uint8_t* cr, const uint8_t* cb, uint8_t* out, size_t n,
                                  void (*narrower)(const uint8_t*, const uint8_t*, uint8_t*, size_t)) {
    if (n < PAIRS) {
        narrower(cr, cb, out, n);
        return;
    }
    size_t i = 0;
    for (; i + 2 * PAIRS <= n; i += 2 * PAIRS) {
        KERNEL(cr + i, cb + i, out + 2 * i);
        KERNEL(cr + i + PAIRS, cb + i + PAIRS, out + 2 * i + 2 * PAIRS);
    }
    for (; i + PAIRS <= n; i += PAIRS) KERNEL(cr + i, cb + i, out + 2 * i);
    if (i < n) KERNEL(cr + n - PAIRS, cb + n - PAIRS, out + 2 * (n - PAIRS));
}

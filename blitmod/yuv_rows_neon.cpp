// Compiled for NEON alone; called only when the CPU reports NEON.
#include <arm_neon.h>

#include "yuv_rows.h"

namespace {

inline void interleave16(const uint8_t* cr, const uint8_t* cb, uint8_t* out) {
    uint8x16x2_t pairs;
    pairs.val[0] = vld1q_u8(cr);
    pairs.val[1] = vld1q_u8(cb);
    vst2q_u8(out, pairs);
}

}  // namespace

void interleave_chroma_row_neon(const uint8_t* cr, const uint8_t* cb, uint8_t* out, size_t n) {
    if (n < 16) {
        interleave_chroma_row_c(cr, cb, out, n);
        return;
    }
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        interleave16(cr + i, cb + i, out + 2 * i);
        interleave16(cr + i + 16, cb + i + 16, out + 2 * i + 32);
    }
    for (; i + 16 <= n; i += 16) interleave16(cr + i, cb + i, out + 2 * i);
    // One more vector ending at the row's end, overlapping pairs already written with the same bytes.
    if (i < n) interleave16(cr + n - 16, cb + n - 16, out + 2 * (n - 16));
}

// Compiled for NEON alone; called only when the CPU reports NEON.
#include <arm_neon.h>

#include "yuv_row_driver.h"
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
    interleave_in_vectors<16, 16, interleave16>(cr, cb, out, n, interleave_chroma_row_c);
}

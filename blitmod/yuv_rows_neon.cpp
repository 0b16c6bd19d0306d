// Compiled for NEON alone; called only when the CPU reports NEON (every AArch64 CPU has it).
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

#if !defined(__aarch64__)
// 32-bit ARM compilers index every access of the driver's loop; this one moves each pointer on inside
// its loads and stores, two vectors a step.
void interleave32_steps(const uint8_t* cr, const uint8_t* cb, uint8_t* out, size_t steps) {
    asm volatile(
        "1:\n\t"
        "vld1.8 {d0, d1}, [%[cr]]!\n\t"
        "vld1.8 {d2, d3}, [%[cb]]!\n\t"
        "vld1.8 {d4, d5}, [%[cr]]!\n\t"
        "vld1.8 {d6, d7}, [%[cb]]!\n\t"
        "vst2.8 {d0, d1, d2, d3}, [%[out]]!\n\t"
        "vst2.8 {d4, d5, d6, d7}, [%[out]]!\n\t"
        "subs %[steps], %[steps], #1\n\t"
        "bne 1b\n\t"
        : [cr] "+r"(cr), [cb] "+r"(cb), [out] "+r"(out), [steps] "+r"(steps)
        :
        : "d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7", "cc", "memory");
}
#endif

}  // namespace

void interleave_chroma_row_neon(const uint8_t* cr, const uint8_t* cb, uint8_t* out, size_t n) {
#if defined(__aarch64__)
    // Intrinsics in the driver's own two-vector loop.
    interleave_in_vectors<16, 16, interleave16>(cr, cb, out, n, interleave_chroma_row_c);
#else
    interleave_in_vectors<16, 16, interleave16, interleave32_steps>(cr, cb, out, n, interleave_chroma_row_c);
#endif
}

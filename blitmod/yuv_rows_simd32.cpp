// The row for ARM CPUs without NEON. Every armhf CPU has the ARMv6 SIMD32 media instructions: a byte
// select (SEL, steered by the GE flags) and halfword packs (PKHBT, PKHTB) interleave four pairs a word at
// a time in six instructions:
//   cr = c3 c2 c1 c0, cb = b3 b2 b1 b0 (most significant byte first); with GE = 0b0101,
//   even = SEL(cr, cb << 8)  = b2 c2 b0 c0      odd = SEL(cr >> 8, cb) = b3 c3 b1 c1
//   PKHBT(even, odd << 16)   = b1 c1 b0 c0      PKHTB(odd, even >> 16) = b3 c3 b2 c2
// Eight pairs a step: two words of each plane in one load-multiple each, four words out in one
// store-multiple. Those need word-aligned addresses, so rows that are not go to the reference.
#include "yuv_rows.h"

#if defined(__arm__) && defined(__ARM_FEATURE_SIMD32)

// One group of four pairs in the registers CR and CB, written back over them in output order; one
// instruction a line, as the assembler reads them.
// clang-format off
#define INTERLEAVE_GROUP(CR, CB)                 \
    "lsl ip, " CB ", #8\n\t"                     \
    "sel ip, " CR ", ip\n\t"                     \
    "lsr lr, " CR ", #8\n\t"                     \
    "sel lr, lr, " CB "\n\t"                     \
    "pkhbt " CR ", ip, lr, lsl #16\n\t"          \
    "pkhtb " CB ", lr, ip, asr #16\n\t"
// clang-format on

void interleave_chroma_row_simd32(const uint8_t* cr, const uint8_t* cb, uint8_t* out, size_t n) {
    const auto address_bits =
        reinterpret_cast<uintptr_t>(cr) | reinterpret_cast<uintptr_t>(cb) | reinterpret_cast<uintptr_t>(out);
    size_t steps = (address_bits & 3) == 0 ? n / 8 : 0;
    const size_t done = steps * 8;
    if (steps != 0) {
        // r4 and r6 take the Cr words, r5 and r8 the Cb words, so that the results lie in r4, r5, r6, r8
        // in the order they are stored (r7 can be the frame pointer in Thumb code).
        asm volatile(
            "movw ip, #0x00ff\n\t"
            "movt ip, #0x00ff\n\t"
            "movw lr, #0x0001\n\t"
            "movt lr, #0x0001\n\t"
            "uadd8 ip, ip, lr\n\t"  // carries out of bytes 0 and 2 only: GE = 0b0101
            "1:\n\t"
            "ldm %[cr]!, {r4, r6}\n\t"
            "ldm %[cb]!, {r5, r8}\n\t"
            INTERLEAVE_GROUP("r4", "r5")
            INTERLEAVE_GROUP("r6", "r8")
            "stm %[out]!, {r4, r5, r6, r8}\n\t"
            "subs %[steps], %[steps], #1\n\t"
            "bne 1b\n\t"
            : [cr] "+r"(cr), [cb] "+r"(cb), [out] "+r"(out), [steps] "+r"(steps)
            :
            : "r4", "r5", "r6", "r8", "ip", "lr", "cc", "memory");
    }
    if (done < n) interleave_chroma_row_c(cr, cb, out, n - done);
}

#undef INTERLEAVE_GROUP

#endif

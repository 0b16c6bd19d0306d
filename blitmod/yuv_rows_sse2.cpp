/*
 * Interleaves a Cr row and a Cb row into Cr,Cb byte pairs with SSE2, sixteen pairs per vector
 * step, run through the shared row driver with the reference row passed alongside.
 */
#include <emmintrin.h>

#include "yuv_row_driver.h"
#include "yuv_rows.h"

namespace {

inline void interleave16(const uint8_t* cr, const uint8_t* cb, uint8_t* out) {
    const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cr));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cb));
    // Unpacking with r first puts Cr before Cb: the low eight bytes give r0 b0 … r7 b7, and the
    // high eight fill out + 16.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(r, b));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm_unpackhi_epi8(r, b));
}

}  // namespace

void interleave_chroma_row_sse2(const uint8_t* cr, const uint8_t* cb, uint8_t* out, size_t n) {
    interleave_in_vectors<16, 16, interleave16>(cr, cb, out, n, interleave_chroma_row_c);
}

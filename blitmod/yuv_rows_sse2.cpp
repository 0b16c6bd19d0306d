#include <emmintrin.h>

#include "yuv_rows.h"

namespace {

inline void interleave16(const uint8_t* cr, const uint8_t* cb, uint8_t* out) {
    const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cr));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cb));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(r, b));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm_unpackhi_epi8(r, b));
}

}  // namespace

void interleave_chroma_row_sse2(const uint8_t* cr, const uint8_t* cb, uint8_t* out, size_t n) {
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
    // The remainder is one more vector ending at the row's end, overlapping pairs already written
    // with the same bytes.
    if (i < n) interleave16(cr + n - 16, cb + n - 16, out + 2 * (n - 16));
}

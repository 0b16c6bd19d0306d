// Compiled for AVX2 alone; called only when the CPU reports AVX2.
#include <immintrin.h>

#include "yuv_row_driver.h"
#include "yuv_rows.h"

namespace {

inline void interleave32(const uint8_t* cr, const uint8_t* cb, uint8_t* out) {
    // The unpacks work within each 128-bit lane, so the quarters of each input are put in the order
    // (0, 2, 1, 3) first; the unpacked pairs then come out in order.
    const __m256i r = _mm256_permute4x64_epi64(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(cr)), 0xD8);
    const __m256i b = _mm256_permute4x64_epi64(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(cb)), 0xD8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_unpacklo_epi8(r, b));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32), _mm256_unpackhi_epi8(r, b));
}

}  // namespace

void interleave_chroma_row_avx2(const uint8_t* cr, const uint8_t* cb, uint8_t* out, size_t n) {
    interleave_in_vectors<32, 32, interleave32>(cr, cb, out, n, interleave_chroma_row_sse2);
}

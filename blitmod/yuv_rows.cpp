#include "yuv_rows.h"

// The reference definition of the interleaved chroma result.
void interleave_chroma_row(const uint8_t* cr, const uint8_t* cb, uint8_t* out, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        out[2 * i] = cr[i];
        out[2 * i + 1] = cb[i];
    }
}

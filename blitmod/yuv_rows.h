// Row functions of the YUV conversions.
#pragma once

#include <cstddef>
#include <cstdint>

// Writes n byte pairs (cr[i], cb[i]) to out.
void interleave_chroma_row(const uint8_t* cr, const uint8_t* cb, uint8_t* out, size_t n);

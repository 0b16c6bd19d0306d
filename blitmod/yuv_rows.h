// Row functions of the YUV conversions: a portable reference that defines the result, and vector
// versions beside it that must give the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>

// Writes n byte pairs (cr[i], cb[i]) to out.
using interleave_row_fn = void (*)(const uint8_t* cr, const uint8_t* cb, uint8_t* out, size_t n);

void interleave_chroma_row_c(const uint8_t* cr, const uint8_t* cb, uint8_t* out, size_t n);
#if defined(__x86_64__)
void interleave_chroma_row_sse2(const uint8_t* cr, const uint8_t* cb, uint8_t* out, size_t n);
void interleave_chroma_row_avx2(const uint8_t* cr, const uint8_t* cb, uint8_t* out, size_t n);
#endif
#if defined(__arm__) || defined(__aarch64__)
void interleave_chroma_row_neon(const uint8_t* cr, const uint8_t* cb, uint8_t* out, size_t n);
#endif
#if defined(__arm__) && defined(__ARM_FEATURE_SIMD32)
// ARM without NEON: a word at a time with the SIMD32 media instructions.
void interleave_chroma_row_simd32(const uint8_t* cr, const uint8_t* cb, uint8_t* out, size_t n);
#endif

// The fastest version this CPU runs, chosen once from its features.
void interleave_chroma_row(const uint8_t* cr, const uint8_t* cb, uint8_t* out, size_t n);

// Copies a whole plane. Where the CPU has fast string moves they beat the C library's copy on large
// planes, whose non-temporal stores also push the result out of the cache its reader wants it in.
using copy_plane_fn = void (*)(uint8_t* dst, const uint8_t* src, size_t n);
void copy_plane_c(uint8_t* dst, const uint8_t* src, size_t n);
#if defined(__x86_64__)
void copy_plane_erms(uint8_t* dst, const uint8_t* src, size_t n);
#endif
void copy_plane(uint8_t* dst, const uint8_t* src, size_t n);
bool cpu_has_erms();

// Whether this CPU can run the NEON rows (always false elsewhere than ARM), or the AVX2 rows.
bool cpu_has_neon();
bool cpu_has_avx2();

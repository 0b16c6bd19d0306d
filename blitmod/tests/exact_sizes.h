// The conversions' byte counts computed exactly, in integers too wide for any of them to wrap: the
// reference that the module's checked counts must agree with. unsigned __int128 where the compiler has
// it; two 64-bit words everywhere (armhf has nothing wider), checked against the first where both exist.
#pragma once

#include <cstdint>

#include "blitmod/checked_size.h"

// A 128-bit unsigned integer as two words; enough of its arithmetic for the formulas below.
struct two_words_t {
    uint64_t high;
    uint64_t low;
};

inline two_words_t wide(two_words_t*, uint64_t value) { return {0, value}; }
inline two_words_t operator+(two_words_t a, two_words_t b) {
    const uint64_t low = a.low + b.low;
    return {a.high + b.high + (low < a.low ? 1u : 0u), low};
}
// The low 128 bits of the product, from 32-bit pieces of the low words.
inline two_words_t operator*(two_words_t a, two_words_t b) {
    const uint64_t a0 = a.low & 0xFFFFFFFFu, a1 = a.low >> 32, b0 = b.low & 0xFFFFFFFFu, b1 = b.low >> 32;
    const uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
    const uint64_t middle = (p00 >> 32) + (p01 & 0xFFFFFFFFu) + (p10 & 0xFFFFFFFFu);
    const uint64_t low = (middle << 32) | (p00 & 0xFFFFFFFFu);
    const uint64_t high = p11 + (p01 >> 32) + (p10 >> 32) + (middle >> 32) + a.high * b.low + a.low * b.high;
    return {high, low};
}
inline bool operator<(two_words_t a, two_words_t b) { return a.high != b.high ? a.high < b.high : a.low < b.low; }
inline bool operator==(two_words_t a, two_words_t b) { return a.high == b.high && a.low == b.low; }
inline two_words_t half_of(two_words_t a) { return {a.high >> 1, (a.low >> 1) | (a.high << 63)}; }
inline two_words_t clear_low_bits(two_words_t a, uint64_t alignment) { return {a.high, a.low & ~(alignment - 1)}; }
inline bool below_too_large(two_words_t a) { return a.high == 0 && a.low < TOO_LARGE; }
inline uint64_t low_64(two_words_t a) { return a.low; }

#if defined(__SIZEOF_INT128__)
using int128_t = unsigned __int128;
inline int128_t wide(int128_t*, uint64_t value) { return value; }
inline int128_t half_of(int128_t a) { return a / 2; }
inline int128_t clear_low_bits(int128_t a, uint64_t alignment) { return a & ~int128_t{alignment - 1}; }
inline bool below_too_large(int128_t a) { return a < TOO_LARGE; }
inline uint64_t low_64(int128_t a) { return static_cast<uint64_t>(a); }
#endif

template <typename W>
W exact(uint64_t value) {
    return wide(static_cast<W*>(nullptr), value);
}
template <typename W>
W exact_align(W value, uint64_t alignment) {
    return clear_low_bits(value + exact<W>(alignment - 1), alignment);
}
template <typename W>
W exact_larger(W a, W b) {
    return a < b ? b : a;
}
template <typename W>
W exact_rows_end(W offset, uint64_t rows, W stride, W length) {
    return rows == 0 ? exact<W>(0) : offset + exact<W>(rows - 1) * stride + length;
}

// One buffer of a layout conversion's picture: the chroma offset, the extent and the bytes touched.
template <typename W>
struct exact_two_plane_t {
    W chroma_offset, extent, touched;
};
template <typename W>
exact_two_plane_t<W> exact_two_plane(uint32_t w, uint32_t h, W stride, bool tiled) {
    W chroma = stride * exact<W>(h);
    if (tiled) chroma = exact_align(chroma, 2048);
    const uint64_t chroma_rows = h / 2;
    return {chroma, chroma + stride * exact<W>(chroma_rows),
            exact_larger(exact_rows_end(exact<W>(0), h, stride, exact<W>(w)),
                         exact_rows_end(chroma, chroma_rows, stride, exact<W>(w)))};
}

template <typename W>
struct exact_yv12_t {
    W luma, plane, extent, source, destination;
};
template <typename W>
exact_yv12_t<W> exact_yv12(uint32_t w, uint32_t h, uint32_t row_pad) {
    const W luma = exact<W>(w) * exact<W>(h);
    const W stride = exact_align(exact<W>(w / 2), 16);
    const W plane = half_of(exact<W>(h) * stride);
    const uint64_t columns = (w - row_pad) / 2;
    const W extent = luma + exact<W>(2) * plane;
    if (stride == exact<W>(columns)) return {luma, plane, extent, extent, extent};
    const uint64_t rows = h / 2;
    return {luma, plane, extent, exact_larger(luma, exact_rows_end(luma + plane, rows, stride, exact<W>(columns))),
            luma + exact<W>(2) * exact<W>(rows) * exact<W>(columns)};
}

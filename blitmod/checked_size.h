// Byte counts computed from a caller's numbers. Each step gives the exact result or says that it does
// not fit in 64 bits, and a count that did not fit stays so through every later step: a formula written
// with these is checked once, at its end, and cannot have wrapped anywhere on the way.
#pragma once

#include <cstdint>

struct byte_count_t {
    uint64_t value;  // exact where `fits`; meaningless otherwise
    bool fits;
};

constexpr byte_count_t byte_count(uint64_t value) { return {value, true}; }

inline byte_count_t operator+(byte_count_t a, byte_count_t b) {
    byte_count_t sum{0, a.fits && b.fits};
    if (__builtin_add_overflow(a.value, b.value, &sum.value)) sum.fits = false;
    return sum;
}

inline byte_count_t operator*(byte_count_t a, byte_count_t b) {
    byte_count_t product{0, a.fits && b.fits};
    if (__builtin_mul_overflow(a.value, b.value, &product.value)) product.fits = false;
    return product;
}

// Up to the next multiple of `alignment`, a power of two.
inline byte_count_t align_up(byte_count_t a, uint64_t alignment) {
    byte_count_t aligned = a + byte_count(alignment - 1);
    aligned.value &= ~(alignment - 1);
    return aligned;
}

inline byte_count_t half(byte_count_t a) { return {a.value / 2, a.fits}; }

inline byte_count_t larger(byte_count_t a, byte_count_t b) {
    return {a.value > b.value ? a.value : b.value, a.fits && b.fits};
}

// Whether it fits and is no more than `limit`: the one way a count is compared with a bound.
inline bool within(byte_count_t a, uint64_t limit) { return a.fits && a.value <= limit; }

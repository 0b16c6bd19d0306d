// Byte counts computed from a caller's numbers, in 32 bits (no buffer is larger: a handle's size word
// has 32). Each step gives the exact result where it is below TOO_LARGE, and TOO_LARGE otherwise; a
// TOO_LARGE operand keeps every later result TOO_LARGE, but for a product with 0 (nothing times 0 is
// 0, exactly). So a formula written with these is checked once, at its end, and cannot have wrapped
// anywhere on the way: each step is done in 64 bits, where two 32-bit operands cannot wrap, and
// clamped. On the phone's 32-bit CPU that is an instruction or two a step.
#pragma once

#include <cstdint>

constexpr uint32_t TOO_LARGE = UINT32_MAX;

struct byte_count_t {
    uint32_t value;  // exact, or TOO_LARGE
};

constexpr byte_count_t clamped(uint64_t value) {
    return {value < TOO_LARGE ? static_cast<uint32_t>(value) : TOO_LARGE};
}
constexpr byte_count_t byte_count(uint32_t value) { return clamped(value); }

inline bool fits(byte_count_t a) { return a.value != TOO_LARGE; }

inline byte_count_t operator+(byte_count_t a, byte_count_t b) { return clamped(uint64_t{a.value} + b.value); }
inline byte_count_t operator*(byte_count_t a, byte_count_t b) { return clamped(uint64_t{a.value} * b.value); }

// Up to the next multiple of `alignment`, a power of two (TOO_LARGE rounds up past it, and stays).
inline byte_count_t align_up(byte_count_t a, uint32_t alignment) {
    return clamped((uint64_t{a.value} + alignment - 1) & ~uint64_t{alignment - 1});
}

inline byte_count_t half(byte_count_t a) { return fits(a) ? byte_count(a.value / 2) : a; }

inline byte_count_t larger(byte_count_t a, byte_count_t b) { return a.value > b.value ? a : b; }

// Whether it fits and is no more than `limit`: the one way a count is compared with a bound.
inline bool within(byte_count_t a, uint32_t limit) { return fits(a) && a.value <= limit; }

/*
 * Scalar references for chroma interleaving and plane copying, run-time checks for ERMS, NEON and
 * AVX2, and two dispatchers that pick a version on their first call and cache it in a
 * function-local static. interleave_chroma_row and copy_plane are the entry points, and each later
 * call jumps straight to the cached pointer.
 */
#include "yuv_rows.h"

#include <cstring>

#if defined(__arm__)
#include <asm/hwcap.h>
#include <sys/auxv.h>
#endif
#if defined(__x86_64__)
#include <cpuid.h>
#endif

void interleave_chroma_row_c(const uint8_t* cr, const uint8_t* cb, uint8_t* out, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        out[2 * i] = cr[i];
        out[2 * i + 1] = cb[i];
    }
}

void copy_plane_c(uint8_t* dst, const uint8_t* src, size_t n) { std::memcpy(dst, src, n); }

#if defined(__x86_64__)
void copy_plane_erms(uint8_t* dst, const uint8_t* src, size_t n) {
    // rep movsb copies RCX bytes from RSI to RDI and advances all three registers, hence the
    // read-write constraints; the memory clobber stops the compiler from moving buffer accesses
    // across it.
    asm volatile("rep movsb" : "+D"(dst), "+S"(src), "+c"(n) : : "memory");
}
#endif

bool cpu_has_erms() {
#if defined(__x86_64__)
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    // CPUID leaf 7, subleaf 0, reports ERMS in EBX bit 9; the helper returns 0 when the CPU lacks
    // leaf 7.
    return __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) != 0 && (ebx & (1u << 9)) != 0;
#else
    return false;
#endif
}

// Debian's armhf baseline does not promise NEON: the kernel says whether this CPU has it.
bool cpu_has_neon() {
#if defined(__arm__)
    return (getauxval(AT_HWCAP) & HWCAP_NEON) != 0;
#elif defined(__aarch64__)
    // Advanced SIMD is part of the AArch64 base architecture.
    return true;
#else
    return false;
#endif
}

bool cpu_has_avx2() {
#if defined(__x86_64__)
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

namespace {

interleave_row_fn choose_interleave_row() {
#if defined(__x86_64__)
    // SSE2 is in the x86-64 baseline, so it needs no check.
    return cpu_has_avx2() ? interleave_chroma_row_avx2 : interleave_chroma_row_sse2;
#elif defined(__arm__) && defined(__ARM_FEATURE_SIMD32)
    return cpu_has_neon() ? interleave_chroma_row_neon : interleave_chroma_row_simd32;
#elif defined(__arm__) || defined(__aarch64__)
    return cpu_has_neon() ? interleave_chroma_row_neon : interleave_chroma_row_c;
#else
    return interleave_chroma_row_c;
#endif
}

}  // namespace

// Each row is chosen on first use and kept. Two threads that both come first choose the same one.
void interleave_chroma_row(const uint8_t* cr, const uint8_t* cb, uint8_t* out, size_t n) {
    static interleave_row_fn chosen = nullptr;
    // Relaxed order suffices because the pointer is the only shared data; a thread that still sees
    // null just repeats the detection.
    interleave_row_fn row = __atomic_load_n(&chosen, __ATOMIC_RELAXED);
    if (row == nullptr) {
        row = choose_interleave_row();
        __atomic_store_n(&chosen, row, __ATOMIC_RELAXED);
    }
    row(cr, cb, out, n);
}

void copy_plane(uint8_t* dst, const uint8_t* src, size_t n) {
#if defined(__x86_64__)
    // Same caching as interleave_chroma_row, choosing rep movsb only where the CPU reports ERMS.
    static copy_plane_fn chosen = nullptr;
    copy_plane_fn copy = __atomic_load_n(&chosen, __ATOMIC_RELAXED);
    if (copy == nullptr) {
        copy = cpu_has_erms() ? copy_plane_erms : copy_plane_c;
        __atomic_store_n(&chosen, copy, __ATOMIC_RELAXED);
    }
    copy(dst, src, n);
#else
    copy_plane_c(dst, src, n);
#endif
}

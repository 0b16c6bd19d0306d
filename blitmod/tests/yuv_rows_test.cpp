/*
 * Checks every row-interleaving and plane-copy version this build and CPU can run against the
 * plain C references, comparing whole guard-filled buffers so both wrong bytes and writes outside
 * the row fail. Row versions are gated per architecture at compile time and per CPU at run time,
 * and the dispatched entry points are included so whatever they pick is checked too.
 */
#include <gtest/gtest.h>

#include <vector>

#include "blitmod/yuv_rows.h"

namespace {

struct row_version_t {
    const char* name;
    interleave_row_fn row;
    bool available;
};

// One row version a line, whichever of them this CPU builds.
// clang-format off
std::vector<row_version_t> fast_rows() {
    return {
#if defined(__x86_64__)
        {"sse2", interleave_chroma_row_sse2, true},
        {"avx2", interleave_chroma_row_avx2, cpu_has_avx2()},
#endif
#if defined(__arm__) || defined(__aarch64__)
        {"neon", interleave_chroma_row_neon, cpu_has_neon()},
#endif
#if defined(__arm__) && defined(__ARM_FEATURE_SIMD32)
        {"simd32", interleave_chroma_row_simd32, true},
#endif
        {"dispatched", interleave_chroma_row, true},
    };
}
// clang-format on

// Every length around the vector widths, at every misalignment of the three buffers (each on its own,
// all three word-aligned among them), must give the reference's bytes and touch nothing past the row.
TEST(InterleaveRowTest, FastVersionsMatchTheReferenceByteForByte) {
    // Lengths sit on both sides of multiples of 16 up to 129, plus longer odd and even rows, so
    // each version's narrower path, two-vector loop, single-vector tail and overlapping last
    // vector are reached; 0 checks that nothing is written at all.
    const size_t lengths[] = {0,  1,  2,  15, 16,  17,  31,  32,  33,   47,   48,
                              63, 64, 65, 96, 127, 128, 129, 500, 1000, 2048, 4097};
    for (const row_version_t& version : fast_rows()) {
        // Versions this CPU cannot execute are logged and skipped, never called.
        if (!version.available) {
            GTEST_LOG_(INFO) << version.name << " is not available on this CPU";
            continue;
        }
        for (size_t n : lengths) {
            for (size_t misalign = 0; misalign < 34; ++misalign) {
                for (size_t cb_shift = 0; cb_shift < 4; ++cb_shift) {
                    std::vector<uint8_t> cr(n + 40), cb(n + 40);
                    for (size_t i = 0; i < cr.size(); ++i) {
                        // The two patterns never match at the same index (their difference is 16i
                        // + 6 modulo 256, never zero), so swapped planes show.
                        cr[i] = static_cast<uint8_t>(i * 13 + 1);
                        cb[i] = static_cast<uint8_t>(i * 29 + 7);
                    }
                    // Both outputs start as 0xEE; with misalign at most 33 the row ends at least
                    // 15 bytes before the buffer does, so the whole-vector compare also catches
                    // stores before or past the row.
                    std::vector<uint8_t> expected(2 * n + 48, 0xEE), actual(2 * n + 48, 0xEE);
                    interleave_chroma_row_c(cr.data() + misalign, cb.data() + cb_shift, expected.data() + misalign, n);
                    version.row(cr.data() + misalign, cb.data() + cb_shift, actual.data() + misalign, n);
                    ASSERT_EQ(actual, expected)
                        << version.name << " n=" << n << " misalign=" << misalign << " cb_shift=" << cb_shift;
                }
            }
        }
    }
}

}  // namespace

namespace {

TEST(CopyPlaneTest, FastCopiesMatchTheLibraryCopy) {
    std::vector<copy_plane_fn> copies{copy_plane};
#if defined(__x86_64__)
    if (cpu_has_erms()) copies.push_back(copy_plane_erms);
#endif
    for (copy_plane_fn copy : copies) {
        for (size_t n : {size_t{0}, size_t{1}, size_t{63}, size_t{4096}, size_t{100003}}) {
            // Source starts 3 bytes in and destinations 1 byte in, so the two are never equally
            // aligned; the 0xEE byte before the copy and the 7 after it must survive.
            std::vector<uint8_t> source(n + 3), expected(n + 8, 0xEE), actual(n + 8, 0xEE);
            for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(i * 17 + 5);
            copy_plane_c(expected.data() + 1, source.data() + 3, n);
            copy(actual.data() + 1, source.data() + 3, n);
            ASSERT_EQ(actual, expected) << "n=" << n;
        }
    }
}

}  // namespace

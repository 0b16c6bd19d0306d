/*
 * Checks two layout conversions, fetched through to_q2x() and to_orvane(), that move a picture of
 * h luma rows and h / 2 chroma rows between the platform's row layout and the 2-D core's, and a
 * YV12 conversion, fetched through yv12(), that interleaves Cr and Cb after the luma plane. Each
 * test puts plain or guarded buffers behind private_handle_t handles and describes the picture in
 * a copybit_image_t. That image is the destination for the layout conversions and the source for
 * YV12. The test then calls the conversion and compares every destination byte with an expectation
 * it builds itself. Refusals are checked by a -1 result, destinations that keep their fill, and
 * the priority-6 texts captured through orvane_log.
 */
#include <unistd.h>

#include <algorithm>

#include "blitmod/yuv_rows.h"
#include "conversion_fixture.h"
#include "platform/testsupport/test_table.h"

namespace {

// Fill for destinations: any byte a conversion did not write still reads as this marker, so stray
// or missing writes show in the byte-for-byte comparisons.
constexpr uint8_t UNTOUCHED = 0xEE;

// A plain buffer behind a handle, filled with a pattern (source) or a marker (destination).
struct buffer_t {
    // The handle points into this vector, so a copy of buffer_t would leave its handle aimed at
    // the original's bytes.
    std::vector<uint8_t> bytes;
    private_handle_t handle{};

    buffer_t(size_t size, uint32_t width, bool pattern) : bytes(size, UNTOUCHED) {
        if (pattern) {
            // Bytes 256 apart always differ, because i / 251 grows by 1 or 2 over 256 steps while
            // i * 7 repeats modulo 256, so a row copied from the wrong place is caught.
            for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>((i * 7 + i / 251) & 0xFF);
        }
        handle.base = bytes.data();
        handle.width = width;
        // The size word is truncated to 32 bits; the conversions judge fit by it.
        handle.size = static_cast<uint32_t>(size);
    }
};

// to_q2x picks the direction; the strides and chroma offsets are what each side's layout is
// expected to use for this picture, source first.
struct layout_case_t : test_table::story_t {
    bool to_q2x;
    uint32_t w, h, handle_width;
    int32_t format;
    size_t src_stride, dst_stride, src_chroma, dst_chroma;
};

class LayoutTest : public ConversionTest, public ::testing::WithParamInterface<layout_case_t> {};

// Each luma row and each of the h / 2 chroma rows is copied from its source place to its destination
// place; every other destination byte stays as it was.
TEST_P(LayoutTest, CopiesEveryRowOfBothPlanesToItsPlace) {
    const layout_case_t& c = GetParam();
    // Room for the chroma plane's h / 2 rows plus 64 spare bytes; the spare bytes must stay
    // UNTOUCHED, showing nothing is written past the last chroma row.
    const size_t src_size = c.src_chroma + c.src_stride * (c.h / 2) + 64;
    const size_t dst_size = c.dst_chroma + c.dst_stride * (c.h / 2) + 64;
    buffer_t src(src_size, c.handle_width, true);
    // The destination handle's width is 0, so the destination layout follows from the picture, not
    // from this handle.
    buffer_t dst(dst_size, 0, false);
    copybit_image_t rhs{c.w, c.h, c.format, dst.bytes.data(), &dst.handle, 0};

    layout_conversion_fn convert = c.to_q2x ? to_q2x() : to_orvane();
    ASSERT_NE(convert, nullptr);
    ASSERT_EQ(convert(&src.handle, &rhs), 0);

    std::vector<uint8_t> expected(dst_size, UNTOUCHED);
    // Only w bytes of each row are expected to move; the padding between w and the stride keeps
    // its UNTOUCHED fill.
    for (size_t row = 0; row < c.h; ++row) {
        std::copy_n(&src.bytes[row * c.src_stride], c.w, &expected[row * c.dst_stride]);
    }
    // h / 2 rounds down: an odd height of 51 copies 25 chroma rows.
    for (size_t row = 0; row < c.h / 2; ++row) {
        std::copy_n(&src.bytes[c.src_chroma + row * c.src_stride], c.w, &expected[c.dst_chroma + row * c.dst_stride]);
    }
    EXPECT_EQ(dst.bytes, expected);
}

// Worked numbers for a 100-wide picture: platform rows are 112 bytes and 2-D core rows 128, so
// chroma starts at 112 * 50 = 5600 and 128 * 50 = 6400. Format 0x102 moves it to the next multiple
// of 2048: 6144 and 8192. A source handle width of 120 gives source rows of 128, and height 51
// gives 112 * 51 = 5712 and 128 * 51 = 6528.
INSTANTIATE_TEST_SUITE_P(
    WorkedNumbers, LayoutTest,
    ::testing::Values(
        layout_case_t{"to 2-D core, 0x11", true, 100, 50, 100, 0x11, 112, 128, 5600, 6400},
        layout_case_t{"to 2-D core, 0x109", true, 100, 50, 100, 0x109, 112, 128, 5600, 6400},
        layout_case_t{"to 2-D core, 0x102 on 2048 boundaries", true, 100, 50, 100, 0x102, 112, 128, 6144, 8192},
        // A luma plane of exactly 2048 bytes: the chroma plane follows it at once, on both sides.
        layout_case_t{"to 2-D core, 0x102 luma of a whole 2048", true, 64, 32, 64, 0x102, 64, 64, 2048, 2048},
        layout_case_t{"to 2-D core, stride from the handle width", true, 100, 50, 120, 0x11, 128, 128, 6400, 6400},
        layout_case_t{"to 2-D core, odd height", true, 100, 51, 100, 0x11, 112, 128, 5712, 6528},
        layout_case_t{"to platform, 0x11", false, 100, 50, 0, 0x11, 128, 112, 6400, 5600},
        layout_case_t{"to platform, 0x102", false, 100, 50, 0, 0x102, 128, 112, 8192, 6144},
        layout_case_t{"to platform, width a multiple of 32", false, 64, 33, 0, 0x11, 64, 64, 2112, 2112},
        // Rows that fill one side's stride but not the other's: copied row by row.
        layout_case_t{"to 2-D core, width a multiple of 16 but not 32", true, 48, 10, 48, 0x11, 48, 64, 480, 640},
        layout_case_t{"to platform, width a multiple of 16 but not 32", false, 48, 10, 0, 0x11, 64, 48, 640, 480}));

// Four bad calls per direction, each returning -1 and logging one priority-6 error; the
// destination must keep its fill through all eight.
TEST_F(ConversionTest, LayoutConversionsRefuseMissingInputsAndUnknownFormats) {
    buffer_t src(4096, 16, true);
    buffer_t dst(4096, 0, false);
    copybit_image_t rhs{16, 16, 0x11, dst.bytes.data(), &dst.handle, 0};
    copybit_image_t rhs_without_handle = rhs;
    rhs_without_handle.handle = nullptr;
    copybit_image_t rhs_unknown = rhs;
    // Format 4 is not one the layout conversions accept, so it takes the unsupported-format path
    // rather than the missing-input one.
    rhs_unknown.format = 4;

    // name is the routine name every message is expected to begin with.
    for (const auto& [name, convert] : {std::pair{"convert_yuv_orvane_to_yuv_q2x", to_q2x()},
                                        std::pair{"convert_yuv_q2x_to_yuv_orvane", to_orvane()}}) {
        // Cleared per direction so the count of four covers only that direction's calls.
        orvane_log::clear_captured();
        EXPECT_EQ(convert(nullptr, &rhs), -1);
        EXPECT_EQ(convert(&src.handle, nullptr), -1);
        EXPECT_EQ(convert(&src.handle, &rhs_without_handle), -1);
        EXPECT_EQ(convert(&src.handle, &rhs_unknown), -1);
        std::vector<std::string> texts;
        for (const auto& entry : orvane_log::captured()) {
            if (entry.priority == 6) texts.push_back(entry.text);
        }
        ASSERT_EQ(texts.size(), 4u);
        // Only the prefix is fixed; the rest of the text varies with the arguments.
        EXPECT_EQ(texts[0].rfind(std::string(name) + ": invalid inputs hnd=", 0), 0u) << texts[0];
        EXPECT_EQ(texts[3], std::string(name) + ": unsupported format (format=0x4)");
    }
    EXPECT_EQ(dst.bytes, std::vector<uint8_t>(4096, UNTOUCHED));
}

// The forward conversion logs nothing on success, while the reverse one logs a priority-3 entry
// line before its null-input error, giving exactly two entries.
TEST_F(ConversionTest, OnlyTheReverseConversionAnnouncesItself) {
    buffer_t src(8192, 32, true);
    buffer_t dst(8192, 0, false);
    copybit_image_t rhs{32, 32, 0x11, dst.bytes.data(), &dst.handle, 0};
    ASSERT_EQ(to_q2x()(&src.handle, &rhs), 0);
    EXPECT_TRUE(orvane_log::captured().empty());
    EXPECT_EQ(to_orvane()(nullptr, &rhs), -1);
    const auto logged = orvane_log::captured();
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_EQ(logged[0].priority, 3);
    EXPECT_EQ(logged[0].text, "Enter convert_yuv_q2x_to_yuv_orvane");
}

// A handle with width and size but a null base reaches the shared copy step, which refuses it and
// names itself in the message.
TEST_F(ConversionTest, NullBufferAddressIsRefused) {
    buffer_t dst(8192, 0, false);
    private_handle_t empty{};
    empty.width = 32;
    empty.size = 8192;
    copybit_image_t rhs{32, 32, 0x11, dst.bytes.data(), &dst.handle, 0};
    EXPECT_EQ(to_q2x()(&empty, &rhs), -1);
    const auto texts = log_texts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].rfind("copy_source_to_destination: invalid memory src_base = 0x0 dst_base=0x", 0), 0u);
}

// Whether a picture fits the buffers it is read from and written to, as their handles' size words say;
// the buffers end where an inaccessible page begins, so a conversion that went past one would stop the
// test. A picture that fits exactly converts; one a byte too large on either side is refused, with the
// reason logged, before a byte moves.
struct fit_case_t : test_table::story_t {
    const char* routine;
    int32_t format;
    // Handle width, passed to the source handle only.
    uint32_t handle_width;      // the source handle's (its rows' stride, for the platform layout)
    size_t src_size, dst_size;  // the handles' size words, and the guarded buffers' lengths
    uint32_t w, h, row_pad;     // the picture
    // 0 when the picture fits both buffers, -1 when either is too small.
    int result;
};

class FitTest : public ConversionTest, public ::testing::WithParamInterface<fit_case_t> {};

TEST_P(FitTest, PictureLargerThanEitherBufferIsRefused) {
    const fit_case_t& c = GetParam();
    // The source is uniformly 0x5A, so a success shows as 0x5A in destination byte 0, and the
    // later source check shows no conversion writes to its source.
    guarded_buffer_t src(c.src_size, c.handle_width, 0x5A);
    guarded_buffer_t dst(c.dst_size, 0, UNTOUCHED);
    const std::string routine = c.routine;
    int result;
    // With row_pad 8 a 64x48 YV12 picture keeps (64 - 8) / 2 = 28 chroma samples a row, so the
    // destination needs 3072 + 2 * 24 * 28 = 4416 bytes; 4415 is refused.
    if (routine == "convertYV12toYCrCb420SP") {
        // For YV12 the image describes the source and the destination is a bare handle, the
        // reverse of the layout conversions.
        copybit_image_t image{c.w, c.h, FORMAT_YV12, src.bytes, &src.handle, c.row_pad};
        result = yv12()(&image, &dst.handle);
    } else {
        copybit_image_t rhs{c.w, c.h, c.format, dst.bytes, &dst.handle, 0};
        result = (routine == "convert_yuv_orvane_to_yuv_q2x" ? to_q2x() : to_orvane())(&src.handle, &rhs);
    }
    EXPECT_EQ(result, c.result);
    EXPECT_TRUE(src.all(0x5A));
    if (c.result == 0) {
        EXPECT_EQ(dst.bytes[0], 0x5A);
        return;
    }
    EXPECT_TRUE(dst.all(UNTOUCHED));
    std::vector<std::string> errors;
    for (const auto& entry : orvane_log::captured()) {
        if (entry.priority == 6) errors.push_back(entry.text);
    }
    // A refusal logs exactly one error, which states the picture's size before what it needs.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(
        errors[0].rfind(routine + ": a " + std::to_string(c.w) + "x" + std::to_string(c.h) + " picture needs ", 0), 0u)
        << errors[0];
}

// 100x50 in the platform layout (rows of 112) reaches 5600 + 24 * 112 + 100 = 8388 bytes, in the 2-D
// core's (rows of 128) 6400 + 24 * 128 + 100 = 9572. A 64x48 YV12 buffer holds 3072 + 2 * 768 = 4608.
// clang-format off: one case a line
INSTANTIATE_TEST_SUITE_P(
    Buffers, FitTest,
    ::testing::Values(
        fit_case_t{"to 2-D core, both exact", "convert_yuv_orvane_to_yuv_q2x", 0x11, 100, 8388, 9572, 100, 50, 0, 0},
        fit_case_t{"to 2-D core, source a byte short", "convert_yuv_orvane_to_yuv_q2x", 0x11, 100, 8387, 9572, 100, 50,
                   0, -1},
        fit_case_t{"to 2-D core, destination a byte short", "convert_yuv_orvane_to_yuv_q2x", 0x11, 100, 8388, 9571, 100,
                   50, 0, -1},
        fit_case_t{"to 2-D core, source of half the rows", "convert_yuv_orvane_to_yuv_q2x", 0x11, 100, 4256, 9572, 100,
                   50, 0, -1},
        fit_case_t{"to 2-D core, tiled, both exact", "convert_yuv_orvane_to_yuv_q2x", 0x102, 64, 3072, 3072, 64, 32, 0,
                   0},
        fit_case_t{"to 2-D core, tiled, source short", "convert_yuv_orvane_to_yuv_q2x", 0x102, 64, 2048 + 1024, 3071,
                   64, 32, 0, -1},
        fit_case_t{"to platform, both exact", "convert_yuv_q2x_to_yuv_orvane", 0x11, 0, 9572, 8388, 100, 50, 0, 0},
        fit_case_t{"to platform, source a byte short", "convert_yuv_q2x_to_yuv_orvane", 0x11, 0, 9571, 8388, 100, 50, 0,
                   -1},
        fit_case_t{"to platform, destination of half the rows", "convert_yuv_q2x_to_yuv_orvane", 0x11, 0, 9572, 4256,
                   100, 50, 0, -1},
        fit_case_t{"YV12 exact", "convertYV12toYCrCb420SP", 0, 64, 4608, 4608, 64, 48, 0, 0},
        fit_case_t{"YV12 padded rows inside the buffer", "convertYV12toYCrCb420SP", 0, 64, 4608, 4416, 64, 48, 8, 0},
        fit_case_t{"YV12 picture wider than its buffer", "convertYV12toYCrCb420SP", 0, 64, 4608, 9216, 128, 48, 0, -1},
        fit_case_t{"YV12 picture taller than its buffer", "convertYV12toYCrCb420SP", 0, 64, 4608, 9216, 64, 96, 0, -1},
        fit_case_t{"YV12 picture a row taller", "convertYV12toYCrCb420SP", 0, 64, 4608, 4704, 64, 49, 0, -1},
        fit_case_t{"YV12 wider and taller", "convertYV12toYCrCb420SP", 0, 64, 4608, 18432, 128, 96, 0, -1},
        fit_case_t{"YV12 destination for half the picture", "convertYV12toYCrCb420SP", 0, 64, 4608, 2304, 64, 48, 0,
                   -1},
        fit_case_t{"YV12 padded, destination a byte short", "convertYV12toYCrCb420SP", 0, 64, 4608, 4415, 64, 48, 8,
                   -1}));
// clang-format on

// The source stride comes from the source handle's width while every row copies the picture's width:
// a picture wider than its source rows is refused before a byte moves. Its consistent twin, in the same
// guarded buffers, converts.
TEST_F(ConversionTest, PictureWiderThanItsSourceRowsIsRefused) {
    // The source holds 320-wide rows: 320 * 16 * 3 / 2 = 7680 bytes with a handle width of 320.
    constexpr uint32_t W = 640, H = 16;
    const size_t src_size = size_t{320} * H * 3 / 2;
    guarded_buffer_t src(src_size, 320, 0x5A);
    // The destination is sized for the 640-wide picture, so only the source-row check can refuse
    // it.
    guarded_buffer_t dst(size_t{W} * H * 3 / 2, 0, UNTOUCHED);
    copybit_image_t rhs{W, H, 0x11, dst.bytes, &dst.handle, 0};

    EXPECT_EQ(to_q2x()(&src.handle, &rhs), -1);
    EXPECT_EQ(log_texts(),
              std::vector<std::string>{
                  "convert_yuv_orvane_to_yuv_q2x: source rows of 320 bytes are shorter than the picture width 640"});
    EXPECT_TRUE(dst.all(UNTOUCHED));

    // Same buffers, width matching the source rows: this one must convert.
    copybit_image_t consistent{320, H, 0x11, dst.bytes, &dst.handle, 0};
    EXPECT_EQ(to_q2x()(&src.handle, &consistent), 0);
    EXPECT_EQ(dst.bytes[0], 0x5A);
}

struct oversized_case_t : test_table::story_t {
    const char* routine;  // the conversion called, by the name its messages carry
    // handle_width goes to both handles.
    uint32_t w, h, handle_width;
    int32_t format;
};

class OversizedPictureTest : public ConversionTest, public ::testing::WithParamInterface<oversized_case_t> {};

// Sizes whose byte counts wrap in 32 bits or pass 2^31: refused before either small, guarded buffer is
// touched, whatever the ABI.
TEST_P(OversizedPictureTest, IsRefusedWithoutTouchingEitherBuffer) {
    const oversized_case_t& c = GetParam();
    // Both buffers are 4096 bytes, far below any size in the table, so a conversion that went
    // ahead would run into the guard.
    guarded_buffer_t src(4096, c.handle_width, 0x5A);
    guarded_buffer_t dst(4096, c.handle_width, UNTOUCHED);
    // The image is built on the destination; for YV12 its handle is switched to the source below,
    // while its base stays on the destination's bytes.
    copybit_image_t image{c.w, c.h, c.format, dst.bytes, &dst.handle, 0};
    const std::string routine = c.routine;
    int result;
    if (routine == "convertYV12toYCrCb420SP") {
        image.handle = &src.handle;
        result = yv12()(&image, &dst.handle);
    } else {
        result = (routine == "convert_yuv_orvane_to_yuv_q2x" ? to_q2x() : to_orvane())(&src.handle, &image);
    }
    EXPECT_EQ(result, -1);
    std::vector<std::string> errors;
    for (const auto& entry : orvane_log::captured()) {
        if (entry.priority == 6) errors.push_back(entry.text);
    }
    EXPECT_EQ(errors, std::vector<std::string>{routine + ": a " + std::to_string(c.w) + "x" + std::to_string(c.h) +
                                               " picture is too large to convert"});
    EXPECT_TRUE(dst.all(UNTOUCHED));
    EXPECT_TRUE(src.all(0x5A));
}

// Worked numbers: 65536 * 65536 = 2^32, which is 0 in 32 bits; 32768 * 65536 = 2^31 of luma puts
// chroma just past 2^31; 0xFFFFFFF0 rounded up to a multiple of 32 is 2^32, which is again 0.
INSTANTIATE_TEST_SUITE_P(
    NearThe32BitLimits, OversizedPictureTest,
    ::testing::Values(
        oversized_case_t{"luma size 2^32 wraps to 0", "convert_yuv_orvane_to_yuv_q2x", 65536, 65536, 65536, 0x11},
        oversized_case_t{"chroma offset just past 2^31", "convert_yuv_orvane_to_yuv_q2x", 32768, 65536, 32768, 0x11},
        oversized_case_t{"width whose alignment wraps to 0", "convert_yuv_q2x_to_yuv_orvane", 0xFFFFFFF0u, 1, 0, 0x11},
        oversized_case_t{"width past 2^31 as a row length", "convert_yuv_orvane_to_yuv_q2x", 0x80000000u, 2,
                         0x80000000u, 0x109},
        oversized_case_t{"chroma plane ending past 2^31", "convert_yuv_q2x_to_yuv_orvane", 65536, 32767, 0, 0x102},
        // Source rows of 48 bytes span 1.8e9 bytes; the destination's rows of 64 span 2.4e9.
        oversized_case_t{"destination alone past 2^31", "convert_yuv_orvane_to_yuv_q2x", 48, 25000000, 48, 0x11},
        // Source rows of 32 bytes span 1.5e9 bytes of luma and 2.2e9 with the chroma plane after them; the
        // destination's rows of 16 span 1.1e9.
        oversized_case_t{"source chroma plane alone past 2^31", "convert_yuv_q2x_to_yuv_orvane", 16, 46000000, 0, 0x11},
        oversized_case_t{"YV12 luma size 2^32 wraps to 0", "convertYV12toYCrCb420SP", 65536, 65536, 65536, FORMAT_YV12},
        oversized_case_t{"YV12 height of 2^31", "convertYV12toYCrCb420SP", 4096, 0x80000000u, 4096, FORMAT_YV12},
        oversized_case_t{"YV12 width near 2^32", "convertYV12toYCrCb420SP", 0xFFFFFFFEu, 1, 0, FORMAT_YV12}));

// cr_plane is w * h, and cb_plane adds h * stride / 2, where stride is half the width rounded up
// to 16. For 100x50 that is 5000 and 5000 + 25 * 64 = 6600.
struct yv12_case_t : test_table::story_t {
    uint32_t w, h, row_pad;
    size_t cr_plane, cb_plane;  // where the two source chroma planes start
    size_t columns;             // chroma samples taken from each row (0: one run of the whole plane)
    size_t stride;
    // Number of Cr/Cb pairs written: h / 2 rows of columns samples, or the whole plane when taken
    // in one run.
    size_t pairs;
};

class Yv12Test : public ConversionTest, public ::testing::WithParamInterface<yv12_case_t> {};

TEST_P(Yv12Test, InterleavesCrAndCbAfterTheLumaPlane) {
    const yv12_case_t& c = GetParam();
    const size_t luma = size_t{c.w} * c.h;
    buffer_t src(memalloc_buffer_size(c.w, c.h, FORMAT_YV12), c.w, true);
    // Room for luma and two bytes a pair, plus 32 spare bytes that must stay UNTOUCHED.
    buffer_t dst(luma + 2 * c.pairs + 32, c.w, false);
    copybit_image_t image{c.w, c.h, FORMAT_YV12, src.bytes.data(), &src.handle, c.row_pad};
    ASSERT_EQ(yv12()(&image, &dst.handle), 0);

    // Luma is expected unchanged, copied as one block of w * h bytes.
    std::vector<uint8_t> expected(src.bytes.begin(), src.bytes.begin() + static_cast<long>(luma));
    for (size_t i = 0; i < c.pairs; ++i) {
        // Row by row, pair i comes from row i / columns at column i % columns. For 100x50 (50
        // columns, stride 64), i = 120 reads offset 2 * 64 + 20 = 148.
        const size_t index = c.columns == 0 ? i : (i / c.columns) * c.stride + i % c.columns;
        expected.push_back(src.bytes[c.cr_plane + index]);
        // Within each pair Cr comes before Cb, and the pairs are packed with no destination
        // stride.
        expected.push_back(src.bytes[c.cb_plane + index]);
    }
    expected.resize(dst.bytes.size(), UNTOUCHED);
    EXPECT_EQ(dst.bytes, expected);
}

// For 32x5, stride 16 and plane 5 * 16 / 2 = 40 make one run of 40 pairs, two and a half rows. For
// 64x8 with row_pad 8, 28 of each 32-byte row are taken over 4 rows.
INSTANTIATE_TEST_SUITE_P(
    Branches, Yv12Test,
    ::testing::Values(yv12_case_t{"100x50 row by row", 100, 50, 0, 5000, 6600, 50, 64, 25 * 50},
                      yv12_case_t{"128x64 one run", 128, 64, 0, 8192, 10240, 0, 64, 2048},
                      yv12_case_t{"32x5 one run with odd height", 32, 5, 0, 160, 200, 0, 16, 40},
                      yv12_case_t{"64x8 with 8 pixels of row padding", 64, 8, 8, 512, 640, 28, 32, 4 * 28},
                      yv12_case_t{"48x6 padded to the chroma stride", 48, 6, 16, 288, 384, 16, 32, 3 * 16}));

TEST_F(ConversionTest, Yv12RefusesMissingHandlesAndPaddingWithoutPicture) {
    buffer_t src(4096, 32, true);
    buffer_t dst(4096, 32, false);
    copybit_image_t image{32, 32, FORMAT_YV12, src.bytes.data(), &src.handle, 0};
    copybit_image_t without_handle = image;
    without_handle.handle = nullptr;
    copybit_image_t all_padding = image;
    // row_pad equal to the width leaves (32 - 32) / 2 = 0 chroma columns, refused with its own
    // message.
    all_padding.row_pad = 32;

    // A missing destination handle and a missing image handle both log the same "Invalid handle"
    // text.
    EXPECT_EQ(yv12()(&image, nullptr), -1);
    EXPECT_EQ(yv12()(&without_handle, &dst.handle), -1);
    EXPECT_EQ(yv12()(&all_padding, &dst.handle), -1);
    const auto texts = log_texts();
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0], "Invalid handle");
    EXPECT_EQ(texts[1], "Invalid handle");
    EXPECT_EQ(texts[2], "convertYV12toYCrCb420SP: row_pad 32 leaves no picture in width 32");
    EXPECT_EQ(dst.bytes, std::vector<uint8_t>(4096, UNTOUCHED));
}

// A buffer not mapped into the caller's process has a handle without an address: refused, naming the
// routine and both addresses, before a byte is read or written on either side.
TEST_F(ConversionTest, Yv12RefusesHandlesWithoutAnAddress) {
    struct case_t {
        const char* story;
        bool source_mapped, destination_mapped;
    };
    for (const case_t& c :
         {case_t{"source without an address", false, true}, case_t{"destination without an address", true, false},
          case_t{"neither with an address", false, false}}) {
        SCOPED_TRACE(c.story);
        orvane_log::clear_captured();
        guarded_buffer_t src(size_t{64} * 48 * 3 / 2, 64, 0x5A);
        guarded_buffer_t dst(size_t{64} * 48 * 3 / 2, 64, UNTOUCHED);
        if (!c.source_mapped) src.handle.base = nullptr;
        if (!c.destination_mapped) dst.handle.base = nullptr;
        // The image's base follows the source handle's, so it is null too when the source is
        // unmapped.
        copybit_image_t image{64, 48, FORMAT_YV12, src.handle.base, &src.handle, 0};
        EXPECT_EQ(yv12()(&image, &dst.handle), -1);
        char expected[96];
        // The message prints each address as %x of an unsigned, so only its low 32 bits are
        // expected.
        std::snprintf(expected, sizeof(expected),
                      "convertYV12toYCrCb420SP: invalid memory src_base = 0x%x dst_base=0x%x",
                      static_cast<unsigned>(reinterpret_cast<uintptr_t>(src.handle.base)),
                      static_cast<unsigned>(reinterpret_cast<uintptr_t>(dst.handle.base)));
        EXPECT_EQ(log_texts(), std::vector<std::string>{expected});
        EXPECT_TRUE(src.all(0x5A));
        EXPECT_TRUE(dst.all(UNTOUCHED));
    }
    // Both mapped: the same call converts.
    guarded_buffer_t src(size_t{64} * 48 * 3 / 2, 64, 0x5A);
    guarded_buffer_t dst(size_t{64} * 48 * 3 / 2, 64, UNTOUCHED);
    copybit_image_t image{64, 48, FORMAT_YV12, src.bytes, &src.handle, 0};
    EXPECT_EQ(yv12()(&image, &dst.handle), 0);
    // The source is all 0x5A and the destination exactly 3072 + 1536 = 4608 bytes, so every
    // destination byte must be written.
    EXPECT_TRUE(dst.all(0x5A));
}

}  // namespace

namespace {

// The module's conversion, whatever row version it picked, against the reference row function over
// sizes that take both branches, odd heights, widths on and off the vector widths, row padding and
// buffers at odd addresses.
struct equivalence_case_t {
    uint32_t w, h, row_pad;
    // Bytes both bases are shifted from their vectors' starts, giving odd addresses.
    size_t misalign;
};

class Yv12EquivalenceTest : public ConversionTest, public ::testing::WithParamInterface<equivalence_case_t> {};

TEST_P(Yv12EquivalenceTest, MatchesTheReferenceRowByteForByte) {
    const equivalence_case_t& c = GetParam();
    const size_t size = memalloc_buffer_size(c.w, c.h, FORMAT_YV12);
    // The destination vector has 16 bytes past the converted size; they, and the misalign bytes
    // before the base, must keep 0xEE.
    std::vector<uint8_t> source(size + c.misalign), converted(size + c.misalign + 16, 0xEE);
    for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(i * 31 + i / 97);
    private_handle_t src_handle{};
    src_handle.base = source.data() + c.misalign;
    // Both size words are the YV12 buffer size, and both handle widths stay 0.
    src_handle.size = static_cast<uint32_t>(size);
    private_handle_t dst_handle{};
    dst_handle.base = converted.data() + c.misalign;
    dst_handle.size = static_cast<uint32_t>(size);
    copybit_image_t image{c.w, c.h, FORMAT_YV12, src_handle.base, &src_handle, c.row_pad};
    ASSERT_EQ(yv12()(&image, &dst_handle), 0);

    const uint8_t* s = source.data() + c.misalign;
    std::vector<uint8_t> expected(converted.size(), 0xEE);
    uint8_t* d = expected.data() + c.misalign;
    const size_t luma = size_t{c.w} * c.h;
    // The reference stride is half the width rounded up to 16, and a plane spans h * stride / 2
    // bytes, so an odd height ends mid-row.
    const size_t stride = ((c.w / 2) + 15) & ~size_t{15};
    const size_t plane = c.h * stride / 2;
    const size_t columns = (c.w - c.row_pad) / 2;
    std::copy_n(s, luma, d);
    // One run only when there is no padding and half the width is already a multiple of 16. For
    // 640, 320 == 320; for 1000, 500 rounds to 512 and goes row by row.
    if (stride == columns) {
        interleave_chroma_row_c(s + luma, s + luma + plane, d + luma, plane);
    } else {
        // Row by row, h / 2 rows are read at the source stride and written packed at 2 * columns
        // bytes a row.
        for (size_t row = 0; row < c.h / 2; ++row) {
            interleave_chroma_row_c(s + luma + row * stride, s + luma + plane + row * stride,
                                    d + luma + 2 * row * columns, columns);
        }
    }
    EXPECT_EQ(converted, expected);
}

// For 1920x1081 with row_pad 64, columns are 928 against a stride of 960, so it goes row by row
// over 540 rows. For 2x2, stride 16 and one column make a single row of one pair.
INSTANTIATE_TEST_SUITE_P(Sizes, Yv12EquivalenceTest,
                         ::testing::Values(equivalence_case_t{640, 480, 0, 0}, equivalence_case_t{1000, 750, 0, 1},
                                           equivalence_case_t{64, 33, 0, 3}, equivalence_case_t{96, 9, 0, 2},
                                           equivalence_case_t{100, 7, 4, 1}, equivalence_case_t{130, 11, 2, 0},
                                           equivalence_case_t{32, 31, 0, 1}, equivalence_case_t{48, 5, 16, 3},
                                           equivalence_case_t{18, 3, 0, 2}, equivalence_case_t{2, 2, 0, 0},
                                           equivalence_case_t{1920, 1080, 0, 0},
                                           equivalence_case_t{1920, 1081, 64, 1}));

}  // namespace

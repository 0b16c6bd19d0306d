// The conversions' byte counts where a caller's numbers make them huge. Each count is compared with an
// exact computation in wider integers, over random pictures and over pictures solved to land just
// below and just past 2^31, 2^32, 2^63 and 2^64: where the exact count is below TOO_LARGE (2^32 - 1:
// no buffer holds more) the checked one equals it, and where it is not the checked one is TOO_LARGE,
// however far past it the exact count is. Then every solved picture goes through the
// module's exports over buffers that end at an inaccessible page, which must refuse it for the reason
// the exact counts give, before a byte moves.
#include <random>
#include <string>

#include "blitmod/tests/exact_sizes.h"
#include "blitmod/yuv_sizes.h"
#include "conversion_fixture.h"

namespace {

#if defined(__SIZEOF_INT128__)
using reference_t = int128_t;
#else
using reference_t = two_words_t;
#endif

enum routine_t { TO_Q2X, TO_ORVANE, YV12 };
const char* const ROUTINE_NAMES[] = {"convert_yuv_orvane_to_yuv_q2x", "convert_yuv_q2x_to_yuv_orvane",
                                     "convertYV12toYCrCb420SP"};

enum field_t { CHROMA_OFFSET, EXTENT, TOUCHED, LUMA, PLANE, SOURCE, DESTINATION };
const char* const FIELD_NAMES[] = {"chroma offset", "extent",       "bytes touched",    "luma",
                                   "chroma plane",  "source bytes", "destination bytes"};

// A picture: `aux` is the source handle's width for the layout conversions, the row_pad for YV12.
struct picture_t {
    uint32_t w, h, aux;
};

struct formula_t {
    routine_t routine;
    bool tiled;   // layout conversions: chroma planes on 2048-byte boundaries
    bool source;  // layout conversions: the source buffer's counts, else the destination's
    field_t field;

    std::string name() const {
        std::string text = ROUTINE_NAMES[routine];
        if (routine != YV12) text += std::string(tiled ? ", tiled" : "") + (source ? ", source" : ", destination");
        return text + " " + FIELD_NAMES[field];
    }
};

std::vector<formula_t> all_formulas() {
    std::vector<formula_t> formulas;
    for (routine_t routine : {TO_Q2X, TO_ORVANE}) {
        for (bool tiled : {false, true}) {
            for (bool source : {true, false}) {
                for (field_t field : {CHROMA_OFFSET, EXTENT, TOUCHED})
                    formulas.push_back({routine, tiled, source, field});
            }
        }
    }
    for (field_t field : {LUMA, PLANE, EXTENT, SOURCE, DESTINATION}) formulas.push_back({YV12, false, false, field});
    return formulas;
}

struct measured_t {
    byte_count_t checked;
    reference_t exact;
};

// The stride of one side of a layout conversion: the platform layout's rows are 16-aligned (the source
// handle's width going to the 2-D core), the 2-D core's 32-aligned.
uint32_t stride_alignment(const formula_t& f) { return (f.routine == TO_Q2X) == f.source ? 16 : 32; }
uint32_t stride_basis(const formula_t& f, const picture_t& p) { return f.routine == TO_Q2X && f.source ? p.aux : p.w; }

measured_t measure(const formula_t& f, const picture_t& p) {
    if (f.routine == YV12) {
        const yv12_span_t span = yv12_span(p.w, p.h, p.aux);
        const exact_yv12_t<reference_t> ref = exact_yv12<reference_t>(p.w, p.h, p.aux);
        switch (f.field) {
            case LUMA: return {span.luma, ref.luma};
            case PLANE: return {span.plane, ref.plane};
            case EXTENT: return {span.extent, ref.extent};
            case SOURCE: return {span.source, ref.source};
            default: return {span.destination, ref.destination};
        }
    }
    const uint32_t alignment = stride_alignment(f);
    const uint32_t basis = stride_basis(f, p);
    const two_plane_span_t span = two_plane_span(p.w, p.h, align_up(byte_count(basis), alignment), f.tiled);
    const exact_two_plane_t<reference_t> ref =
        exact_two_plane(p.w, p.h, exact_align(exact<reference_t>(basis), alignment), f.tiled);
    switch (f.field) {
        case CHROMA_OFFSET: return {span.chroma_offset, ref.chroma_offset};
        case EXTENT: return {span.extent, ref.extent};
        default: return {span.touched, ref.touched};
    }
}

std::string describe(const formula_t& f, const picture_t& p) {
    return f.name() + " of " + std::to_string(p.w) + "x" + std::to_string(p.h) + " (" +
           (f.routine == YV12 ? "row_pad " : "handle width ") + std::to_string(p.aux) + ")";
}

void expect_agrees(const formula_t& f, const picture_t& p) {
    const measured_t m = measure(f, p);
    if (below_too_large(m.exact)) {
        ASSERT_TRUE(fits(m.checked)) << describe(f, p) << " fits in 32 bits, but was said not to";
        ASSERT_EQ(m.checked.value, low_64(m.exact)) << describe(f, p);
    } else {
        ASSERT_FALSE(fits(m.checked)) << describe(f, p) << " does not fit in 32 bits, but gave " << m.checked.value;
    }
}

reference_t power_of_two(unsigned exponent) {
    reference_t value = exact<reference_t>(1);
    for (unsigned i = 0; i < exponent; ++i) value = value + value;
    return value;
}

// Widths from small to the largest, the reported 3041523041 among them.
const uint32_t SOLVING_WIDTHS[] = {3, 100, 4097, 65537, 1u << 20, 3041523041u, 0xFFFFFFFFu};

// Pictures of each width whose count is just below `bound` and then just past it: the smallest height
// that reaches it, and the one before. None where no height reaches it, or the first one does.
std::vector<picture_t> around(const formula_t& f, reference_t bound) {
    std::vector<picture_t> pictures;
    for (uint32_t w : SOLVING_WIDTHS) {
        for (uint32_t pad : {0u, 16u}) {
            if (pad >= w || (pad != 0 && f.routine != YV12)) continue;
            picture_t p{w, UINT32_MAX, f.routine == YV12 ? pad : w};
            if (measure(f, p).exact < bound) continue;
            uint32_t below = 0, past = UINT32_MAX;
            p.h = 1;
            if (!(measure(f, p).exact < bound)) continue;
            below = 1;
            while (past - below > 1) {
                p.h = below + (past - below) / 2;
                (measure(f, p).exact < bound ? below : past) = p.h;
            }
            pictures.push_back({w, below, p.aux});
            pictures.push_back({w, past, p.aux});
        }
    }
    return pictures;
}

std::vector<std::pair<formula_t, picture_t>> boundary_pictures() {
    std::vector<std::pair<formula_t, picture_t>> cases;
    for (const formula_t& f : all_formulas()) {
        for (unsigned exponent : {31u, 32u, 63u, 64u}) {
            for (const picture_t& p : around(f, power_of_two(exponent))) cases.emplace_back(f, p);
        }
    }
    return cases;
}

// Random sizes from the whole 32-bit range and near powers of two, small ones, and handle widths and
// row padding near the picture's width.
uint32_t random_size(std::mt19937_64& random) {
    switch (random() % 4) {
        case 0: return static_cast<uint32_t>(random());
        case 1: return static_cast<uint32_t>(random() % 5000);
        case 2: return static_cast<uint32_t>((uint64_t{1} << (random() % 33)) + random() % 65 - 32);
        default: return UINT32_MAX - static_cast<uint32_t>(random() % 4096);
    }
}

TEST(SizeFormulaTest, AgreesWithExactArithmeticOverRandomAndBoundaryPictures) {
    std::mt19937_64 random(20261213);
    for (const formula_t& f : all_formulas()) {
        for (int i = 0; i < 20000; ++i) {
            picture_t p{random_size(random), random_size(random), 0};
            if (f.routine == YV12) {
                if (p.w == 0) continue;
                p.aux = random() % 2 ? 0 : static_cast<uint32_t>(random() % std::min<uint64_t>(p.w, 64));
            } else {
                p.aux = random() % 2 ? p.w : random_size(random);
            }
            expect_agrees(f, p);
            if (HasFatalFailure()) return;
        }
    }
    const auto cases = boundary_pictures();
    ASSERT_GT(cases.size(), 300u);
    for (const auto& [f, p] : cases) {
        expect_agrees(f, p);
        if (HasFatalFailure()) return;
    }
}

#if defined(__SIZEOF_INT128__)
// Where both exist, the two-word reference (armhf's) agrees with the compiler's 128-bit integers.
TEST(SizeFormulaTest, TwoWordReferenceAgreesWithInt128) {
    std::mt19937_64 random(7);
    for (int i = 0; i < 100000; ++i) {
        const uint32_t w = random_size(random), h = random_size(random), pad = w == 0 ? 0 : random() % w;
        const auto a = exact_yv12<two_words_t>(w, h, pad);
        const auto b = exact_yv12<int128_t>(w, h, pad);
        for (const auto& [x, y] :
             {std::pair{a.extent, b.extent}, std::pair{a.source, b.source}, std::pair{a.destination, b.destination}}) {
            ASSERT_EQ(x.high, static_cast<uint64_t>(y >> 64)) << w << "x" << h;
            ASSERT_EQ(x.low, static_cast<uint64_t>(y)) << w << "x" << h;
        }
        const auto c = exact_two_plane(w, h, exact_align(exact<two_words_t>(w), 32), h % 2 == 0);
        const auto d = exact_two_plane(w, h, exact_align(exact<int128_t>(w), 32), h % 2 == 0);
        ASSERT_EQ(c.extent.high, static_cast<uint64_t>(d.extent >> 64)) << w << "x" << h;
        ASSERT_EQ(c.touched.low, static_cast<uint64_t>(d.touched)) << w << "x" << h;
    }
}
#endif

constexpr size_t BUFFER = 4096;
constexpr uint8_t UNTOUCHED = 0xEE;

bool over(reference_t count, uint64_t limit) { return exact<reference_t>(limit) < count; }

// What the export must answer for a picture over two BUFFER-byte buffers, from the exact counts.
enum verdict_t { CONVERTS, TOO_LARGE, NEEDS_MORE };
verdict_t expected_verdict(const formula_t& f, const picture_t& p) {
    if (f.routine == YV12) {
        const auto e = exact_yv12<reference_t>(p.w, p.h, p.aux);
        if (over(e.extent, INT32_MAX)) return TOO_LARGE;
        return over(e.source, BUFFER) || over(e.destination, BUFFER) ? NEEDS_MORE : CONVERTS;
    }
    bool too_large = false, needs_more = false;
    for (bool source : {true, false}) {
        too_large = too_large || over(measure({f.routine, f.tiled, source, EXTENT}, p).exact, INT32_MAX);
        needs_more = needs_more || over(measure({f.routine, f.tiled, source, TOUCHED}, p).exact, BUFFER);
    }
    return too_large ? TOO_LARGE : needs_more ? NEEDS_MORE : CONVERTS;
}

std::vector<std::string> error_texts() {
    std::vector<std::string> texts;
    for (const auto& entry : orvane_log::captured()) {
        if (entry.priority == 6) texts.push_back(entry.text);
    }
    return texts;
}

TEST_F(ConversionTest, PicturesAtTheSizeBoundariesAreRefusedForTheExactReason) {
    int refused = 0;
    for (const auto& [f, p] : boundary_pictures()) {
        SCOPED_TRACE(describe(f, p));
        orvane_log::clear_captured();
        guarded_buffer_t src(BUFFER, p.aux, 0x5A);
        guarded_buffer_t dst(BUFFER, 0, UNTOUCHED);
        int result;
        if (f.routine == YV12) {
            const copybit_image_t image{p.w, p.h, FORMAT_YV12, src.bytes, &src.handle, p.aux};
            result = yv12()(&image, &dst.handle);
        } else {
            const int32_t format = f.tiled ? FORMAT_YCBCR_420_SP_TILED : FORMAT_YCRCB_420_SP;
            const copybit_image_t rhs{p.w, p.h, format, dst.bytes, &dst.handle, 0};
            result = (f.routine == TO_Q2X ? to_q2x() : to_orvane())(&src.handle, &rhs);
        }
        const verdict_t verdict = expected_verdict(f, p);
        EXPECT_TRUE(src.all(0x5A));
        if (verdict == CONVERTS) {
            EXPECT_EQ(result, 0);
            continue;
        }
        ++refused;
        EXPECT_EQ(result, -1);
        EXPECT_TRUE(dst.all(UNTOUCHED));
        const std::string reason = std::string(ROUTINE_NAMES[f.routine]) + ": a " + std::to_string(p.w) + "x" +
                                   std::to_string(p.h) + " picture " +
                                   (verdict == TOO_LARGE ? "is too large to convert" : "needs ");
        const std::vector<std::string> errors = error_texts();
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].substr(0, reason.size()), reason);
        if (HasFailure()) return;
    }
    EXPECT_GT(refused, 300);
}

}  // namespace

/*
 * Checks what stretch and blit send to the simulated kernel: where each clip piece lands in both
 * images under every transform and scale, which fields and formats a request carries, how kept
 * rectangles are batched into lists of at most twelve, which inputs are refused before any
 * request, how a YV12 source goes through a temporary buffer, and what a failing list logs. Each
 * test builds its images with image_t, sets device parameters before the call they affect, runs
 * stretch or blit over a list_region_t, and then reads back the sent requests, the list sizes, how
 * many rectangles the region was asked for, the log and the allocator's live buffer count.
 */
#include <cerrno>
#include <climits>

#include "blit_fixture.h"
#include "platform/testsupport/test_table.h"

namespace {

// dr, sr and clip are left, top, right, bottom, while the expected dst_rect and src_rect are x, y,
// width, height, as the cases show: clip {10,10,20,20} becomes {10,10,10,10}. Downscale by two
// maps that piece to source x 10*200/100 = 20 and width 20. In "offset and size truncated on their
// own", dr spans 3 over a source span of 10, so clip {1,1,2,2} gives source offset 1*10/3 = 3 and
// size 1*10/3 = 3, each truncated separately. In the 32-bit case the destination span is
// 4,000,000, so offset 2,000,000*4096/4,000,000 = 2048 and size 4096*4096/4,000,000 = 4; the
// product 2,000,000*4096 does not fit in 32 bits.
struct geometry_case_t : test_table::story_t {
    uint32_t dst_w, dst_h, src_w, src_h;
    blit_rect_t dr, sr;
    uint32_t transform;
    blit_rect_t clip;
    // False when no request may reach the kernel, e.g. a piece whose source size truncates to 0:
    // 5*10/100 = 0 in "scaled to nothing".
    bool kept;
    fb_blit_rect_t dst_rect, src_rect;
};

class GeometryTest : public BlitTest, public ::testing::WithParamInterface<geometry_case_t> {};

TEST_P(GeometryTest, PlacesTheClipPieceInBothImages) {
    const geometry_case_t& c = GetParam();
    image_t dst(c.dst_w, c.dst_h, 4);
    image_t src(c.src_w, c.src_h, 4);
    blit_device_t* d = device();
    // The transform must be set before stretch, as it decides which part of the source each
    // destination piece is taken from.
    ASSERT_EQ(d->set_parameter(d, COPYBIT_TRANSFORM, static_cast<int32_t>(c.transform)), 0);
    list_region_t region({c.clip});
    EXPECT_EQ(stretch(dst.desc, src.desc, c.dr, c.sr, region), 0);
    const auto sent = requests();
    // A dropped piece still leaves stretch returning 0; only the request list stays empty.
    if (!c.kept) {
        EXPECT_TRUE(sent.empty());
        return;
    }
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].dst_rect, c.dst_rect);
    EXPECT_EQ(sent[0].src_rect, c.src_rect);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Pieces, GeometryTest,
    ::testing::Values(
        geometry_case_t{"downscale by two", 100, 100, 200, 200, {0, 0, 100, 100}, {0, 0, 200, 200}, 0,
                        {10, 10, 20, 20}, true, {10, 10, 10, 10}, {20, 20, 20, 20}},
        geometry_case_t{"quarter turn: right half from the top half", 100, 50, 50, 100, {0, 0, 100, 50},
                        {0, 0, 50, 100}, XFORM_ROT_90, {50, 0, 100, 50}, true, {50, 0, 50, 50}, {0, 0, 50, 50}},
        geometry_case_t{"quarter turn: left half from the bottom half", 100, 50, 50, 100, {0, 0, 100, 50},
                        {0, 0, 50, 100}, XFORM_ROT_90, {0, 0, 50, 50}, true, {0, 0, 50, 50}, {0, 50, 50, 50}},
        geometry_case_t{"mirror left-right", 100, 100, 100, 100, {0, 0, 100, 100}, {0, 0, 100, 100},
                        XFORM_MIRROR_H, {0, 0, 10, 100}, true, {0, 0, 10, 100}, {90, 0, 10, 100}},
        geometry_case_t{"mirror top-bottom", 100, 100, 100, 100, {0, 0, 100, 100}, {0, 0, 100, 100},
                        XFORM_MIRROR_V, {0, 0, 100, 10}, true, {0, 0, 100, 10}, {0, 90, 100, 10}},
        geometry_case_t{"half turn", 100, 100, 100, 100, {0, 0, 100, 100}, {0, 0, 100, 100}, 0x3, {0, 0, 10, 10},
                        true, {0, 0, 10, 10}, {90, 90, 10, 10}},
        geometry_case_t{"three quarter turn", 100, 50, 50, 100, {0, 0, 100, 50}, {0, 0, 50, 100}, 0x7,
                        {50, 0, 100, 50}, true, {50, 0, 50, 50}, {0, 50, 50, 50}},
        geometry_case_t{"source rectangle offset", 100, 100, 300, 300, {0, 0, 100, 100}, {100, 50, 200, 150}, 0,
                        {0, 0, 100, 100}, true, {0, 0, 100, 100}, {100, 50, 100, 100}},
        geometry_case_t{"clip clamped to the destination image", 100, 100, 200, 200, {-50, -50, 150, 150},
                        {0, 0, 200, 200}, 0, {-10, -10, 300, 300}, true, {0, 0, 100, 100}, {50, 50, 100, 100}},
        geometry_case_t{"offset and size truncated on their own", 10, 10, 10, 10, {0, 0, 3, 3}, {0, 0, 10, 10}, 0,
                        {1, 1, 2, 2}, true, {1, 1, 1, 1}, {3, 3, 3, 3}},
        geometry_case_t{"equal spans pass offsets through", 100, 100, 100, 100, {10, 10, 90, 90},
                        {20, 20, 100, 100}, 0, {15, 25, 35, 45}, true, {15, 25, 20, 20}, {25, 35, 20, 20}},
        geometry_case_t{"destination span far beyond 32-bit products", 4096, 100, 4096, 100,
                        {-2000000, 0, 2000000, 100}, {0, 0, 4096, 100}, 0, {0, 0, 4096, 100}, true,
                        {0, 0, 4096, 100}, {2048, 0, 4, 100}},
        geometry_case_t{"scaled to nothing", 100, 100, 10, 10, {0, 0, 100, 100}, {0, 0, 10, 10}, 0, {0, 0, 5, 5},
                        false, {}, {}},
        geometry_case_t{"clip touching the edge", 100, 100, 100, 100, {0, 0, 50, 50}, {0, 0, 100, 100}, 0,
                        {50, 0, 100, 50}, false, {}, {}},
        geometry_case_t{"clip missing the destination rectangle", 100, 100, 100, 100, {0, 0, 50, 50},
                        {0, 0, 100, 100}, 0, {60, 60, 70, 70}, false, {}, {}},
        geometry_case_t{"inverted destination rectangle", 100, 100, 100, 100, {50, 50, 10, 10}, {0, 0, 100, 100},
                        0, {0, 0, 100, 100}, false, {}, {}},
        geometry_case_t{"empty destination rectangle", 100, 100, 100, 100, {20, 20, 20, 80}, {0, 0, 100, 100}, 0,
                        {0, 0, 100, 100}, false, {}, {}},
        geometry_case_t{"whole-range destination rectangle", 100, 100, 100, 100, {INT_MIN, INT_MIN, INT_MAX, INT_MAX},
                        {0, 0, 100, 100}, 0, {0, 0, 100, 100}, false, {}, {}}));
// clang-format on

TEST_F(BlitTest, RequestCarriesBothImagesAlphaAndFlags) {
    // The source buffer carries the blit hint flag and platform format 0x10B, which the format
    // table maps to kernel format 8; the destination's format 4 maps to 0.
    image_t dst(640, 480, 4);
    image_t src(320, 240, 0x10B, PRIVATE_HANDLE_FLAG_BLIT_HINT);
    blit_device_t* d = device();
    d->set_parameter(d, COPYBIT_PLANE_ALPHA, 200);
    d->set_parameter(d, COPYBIT_DITHER, 1);
    list_region_t region({{0, 0, 640, 480}});
    EXPECT_EQ(stretch(dst.desc, src.desc, {0, 0, 640, 480}, {0, 0, 320, 240}, region), 0);
    const auto sent = requests();
    ASSERT_EQ(sent.size(), 1u);
    const fb_blit_req_t& r = sent[0];
    EXPECT_EQ(r.src.width, 320u);
    EXPECT_EQ(r.src.height, 240u);
    EXPECT_EQ(r.src.format, 8u);
    // Offset and buffer id are copied from the source handle, so the kernel addresses the buffer
    // itself rather than the descriptor.
    EXPECT_EQ(r.src.offset, src.desc.handle->offset);
    EXPECT_EQ(r.src.buffer_id, src.desc.handle->buffer_id);
    EXPECT_EQ(r.dst.width, 640u);
    EXPECT_EQ(r.dst.format, 0u);
    EXPECT_EQ(r.dst.buffer_id, dst.desc.handle->buffer_id);
    EXPECT_EQ(r.alpha, 200u);
    EXPECT_EQ(r.transparent_color, 0xFFFFFFFFu);
    EXPECT_EQ(r.flags, 0x1000008u);
    // The region covers the whole 640x480 destination rectangle, so the piece's source rectangle
    // is the whole 320x240 source.
    EXPECT_EQ(r.src_rect, (fb_blit_rect_t{0, 0, 320, 240}));
}

TEST_F(BlitTest, PlatformFormatsMapToKernelFormats) {
    // Pairs of platform format and the kernel format the request must carry; the last three still
    // produce a request, with 0xFFFFFFFF as its format.
    const std::pair<int32_t, uint32_t> table[] = {
        {1, 9},
        {2, 11},
        {3, 4},
        {4, 0},
        {5, 10},
        {0x10, 7},
        {0x11, 2},
        {0x109, 5},
        {0x10A, 2},
        {0x10B, 8},
        {0x102, 0xFFFFFFFF},
        {6, 0xFFFFFFFF},
        {0, 0xFFFFFFFF},
    };
    image_t dst(8, 8, 4);
    for (const auto& [platform, kernel] : table) {
        // The allocator refuses a format it does not know: the image names the format, on a buffer of 4.
        image_t src(8, 8, 4);
        src.desc.format = platform;
        list_region_t region({{0, 0, 8, 8}});
        // Cleared on every pass, so requests() sees only this format's single request.
        simkernel::clear_events();
        ASSERT_EQ(stretch(dst.desc, src.desc, {0, 0, 8, 8}, {0, 0, 8, 8}, region), 0);
        const auto sent = requests();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].src.format, kernel) << std::hex << platform;
    }
}

// Whole images stand in for both rectangles: destination clip {100,100,200,300} becomes
// {100,100,100,200}, and at half scale the source gets 100*320/640 = 50 for x and width,
// 200*240/480 = 100 for height.
TEST_F(BlitTest, BlitIsStretchOfWholeImageOntoWholeImage) {
    image_t dst(640, 480, 4);
    image_t src(320, 240, 4);
    list_region_t region({{100, 100, 200, 300}});
    blit_device_t* d = device();
    EXPECT_EQ(d->blit(d, &dst.desc, &src.desc, &region.region), 0);
    const auto sent = requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].dst_rect, (fb_blit_rect_t{100, 100, 100, 200}));
    EXPECT_EQ(sent[0].src_rect, (fb_blit_rect_t{50, 50, 50, 100}));
}

// The whole-image rectangles come from both images, so either missing is refused before anything is
// read from the other, and nothing reaches the kernel.
TEST_F(BlitTest, BlitWithEitherImageMissingIsRefused) {
    image_t image(8, 8, 4);
    list_region_t region({{0, 0, 8, 8}});
    blit_device_t* d = device();
    // -22 is the negated EINVAL, for either argument position.
    EXPECT_EQ(d->blit(d, nullptr, &image.desc, &region.region), -22);
    EXPECT_EQ(d->blit(d, &image.desc, nullptr, &region.region), -22);
    EXPECT_TRUE(list_counts().empty());
    // asked stays 0: the region is never read once an image is missing.
    EXPECT_EQ(region.asked, 0u);
}

struct batch_case_t {
    // kept rectangles fall inside the destination rectangle; dropped ones lie outside it but
    // inside the image.
    size_t kept;
    size_t dropped;
    // The rectangle count of each list reaching the kernel, in send order.
    std::vector<uint32_t> lists;
};

void PrintTo(const batch_case_t& c, std::ostream* os) { *os << c.kept << " kept, " << c.dropped << " dropped"; }

class BatchTest : public BlitTest, public ::testing::WithParamInterface<batch_case_t> {};

TEST_P(BatchTest, SendsOneListPerTwelveKeptRectangles) {
    image_t dst(200, 200, 4);
    image_t src(200, 200, 4);
    // Kept 10x10 squares inside the destination rectangle, with the dropped ones (outside it) mixed in.
    std::vector<blit_rect_t> rects;
    size_t kept = GetParam().kept;
    size_t dropped = GetParam().dropped;
    // Dropped squares take the odd positions while both kinds remain, and all remaining positions
    // once the kept ones run out. Counting kept down gives every kept square a distinct cell, e.g.
    // kept 25 starts at (50, 20).
    for (size_t i = 0; kept + dropped > 0; ++i) {
        if (dropped > 0 && (i % 2 == 1 || kept == 0)) {
            rects.push_back({150, 150, 160, 160});
            --dropped;
            continue;
        }
        const int32_t x = static_cast<int32_t>(kept % 10) * 10;
        const int32_t y = static_cast<int32_t>(kept / 10) * 10;
        rects.push_back({x, y, x + 10, y + 10});
        --kept;
    }
    list_region_t region(rects);
    EXPECT_EQ(stretch(dst.desc, src.desc, {0, 0, 100, 100}, {0, 0, 200, 200}, region), 0);
    EXPECT_EQ(list_counts(), GetParam().lists);
    // Without a failure every rectangle, kept or dropped, is asked for exactly once.
    EXPECT_EQ(region.asked, rects.size());
    // Lists the driver accepts are not failures: nothing is logged for them.
    EXPECT_EQ(log_texts(), std::vector<std::string>{});
}

// Dropped rectangles do not count toward a list's twelve: 13 kept with 5 dropped still send {12,
// 1}, and only dropped ones send no list at all.
INSTANTIATE_TEST_SUITE_P(Counts, BatchTest,
                         ::testing::Values(batch_case_t{0, 0, {}}, batch_case_t{1, 0, {1}}, batch_case_t{12, 0, {12}},
                                           batch_case_t{13, 0, {12, 1}}, batch_case_t{24, 0, {12, 12}},
                                           batch_case_t{25, 0, {12, 12, 1}}, batch_case_t{13, 5, {12, 1}},
                                           batch_case_t{0, 4, {}}));

// Sizes replace the descriptor's w and h after 8x8 buffers are allocated, so limits are checked
// against the described size, not the buffer.
struct check_case_t : test_table::story_t {
    uint32_t src_w, src_h, dst_w, dst_h;
    int32_t src_format;
    int32_t alpha;
    blit_rect_t sr;
    int32_t result;
    // 1 when the request passes the checks and its single piece is kept, 0 when refused or when
    // the piece scales to nothing.
    size_t lists;  // lists that reach the kernel
};

class CheckTest : public BlitTest, public ::testing::WithParamInterface<check_case_t> {};

TEST_P(CheckTest, RefusesBadRequestsBeforeAnythingReachesTheKernel) {
    const check_case_t& c = GetParam();
    image_t dst(8, 8, 4);
    image_t src(8, 8, c.src_format);
    dst.desc.w = c.dst_w;
    dst.desc.h = c.dst_h;
    src.desc.w = c.src_w;
    src.desc.h = c.src_h;
    blit_device_t* d = device();
    d->set_parameter(d, COPYBIT_PLANE_ALPHA, c.alpha);
    list_region_t region({{0, 0, 1, 1}});
    EXPECT_EQ(stretch(dst.desc, src.desc, {0, 0, 1, 1}, c.sr, region), c.result);
    EXPECT_EQ(list_counts().size(), c.lists);
    // These refusals log nothing, unlike the missing-handle refusal below.
    EXPECT_TRUE(orvane_log::captured().empty());
}

// The cases show alpha 254 refused with source formats 1, 5, 6 and 7 but taken with 4, alpha 255
// taken with format 1, a source rectangle bounded by 0 and the image's width and height inclusive,
// and 4096 the largest width or height of either image.
INSTANTIATE_TEST_SUITE_P(
    Checks, CheckTest,
    ::testing::Values(check_case_t{"alpha 254 with format 1", 8, 8, 8, 8, 1, 254, {0, 0, 8, 8}, -22, 0},
                      check_case_t{"alpha 254 with format 5", 8, 8, 8, 8, 5, 254, {0, 0, 8, 8}, -22, 0},
                      check_case_t{"alpha 254 with format 6", 8, 8, 8, 8, 6, 254, {0, 0, 8, 8}, -22, 0},
                      check_case_t{"alpha 254 with format 7", 8, 8, 8, 8, 7, 254, {0, 0, 8, 8}, -22, 0},
                      check_case_t{"alpha 254 with format 4", 8, 8, 8, 8, 4, 254, {0, 0, 8, 8}, 0, 1},
                      check_case_t{"alpha 255 with format 1", 8, 8, 8, 8, 1, 255, {0, 0, 8, 8}, 0, 1},
                      check_case_t{"source left below 0", 8, 8, 8, 8, 4, 255, {-1, 0, 8, 8}, -22, 0},
                      check_case_t{"source right at the width", 8, 8, 8, 8, 4, 255, {0, 0, 8, 8}, 0, 1},
                      check_case_t{"source right past the width", 8, 8, 8, 8, 4, 255, {0, 0, 9, 8}, -22, 0},
                      check_case_t{"source top below 0", 8, 8, 8, 8, 4, 255, {0, -1, 8, 8}, -22, 0},
                      check_case_t{"source bottom past the height", 8, 8, 8, 8, 4, 255, {0, 0, 8, 9}, -22, 0},
                      check_case_t{"source right below left", 8, 8, 8, 8, 4, 255, {5, 0, 4, 8}, -22, 0},
                      check_case_t{"source bottom below top", 8, 8, 8, 8, 4, 255, {0, 5, 8, 4}, -22, 0},
                      // An empty source rectangle inside the image is taken; its piece scales to nothing.
                      check_case_t{"source of no width", 8, 8, 8, 8, 4, 255, {3, 0, 3, 8}, 0, 0},
                      check_case_t{"source of no height", 8, 8, 8, 8, 4, 255, {0, 3, 8, 3}, 0, 0},
                      check_case_t{"images of 4096 pixels", 4096, 4096, 4096, 4096, 4, 255, {0, 0, 8, 8}, 0, 1},
                      check_case_t{"source 4097 wide", 4097, 8, 8, 8, 4, 255, {0, 0, 8, 8}, -22, 0},
                      check_case_t{"source 4097 high", 8, 4097, 8, 8, 4, 255, {0, 0, 8, 8}, -22, 0},
                      check_case_t{"destination 4097 wide", 8, 8, 4097, 8, 4, 255, {0, 0, 8, 8}, -22, 0},
                      check_case_t{"destination 4097 high", 8, 8, 8, 4097, 4, 255, {0, 0, 8, 8}, -22, 0}));

TEST_F(BlitTest, ImageWithoutHandleIsRefusedBeforeAnyRequest) {
    image_t dst(8, 8, 4);
    image_t src(8, 8, 4);
    // Copies are altered, so dst and src keep their handles for the valid argument of each call.
    copybit_image_t dst_without_handle = dst.desc;
    dst_without_handle.handle = nullptr;
    copybit_image_t src_without_handle = src.desc;
    src_without_handle.handle = nullptr;
    list_region_t region({{0, 0, 8, 8}});
    EXPECT_EQ(stretch(dst_without_handle, src.desc, {0, 0, 8, 8}, {0, 0, 8, 8}, region), -22);
    EXPECT_EQ(stretch(dst.desc, src_without_handle, {0, 0, 8, 8}, {0, 0, 8, 8}, region), -22);
    EXPECT_TRUE(list_counts().empty());
    EXPECT_EQ(region.asked, 0u);
    // One log line per refused call, with nothing sent and the region never asked.
    EXPECT_EQ(log_texts(), (std::vector<std::string>{"copybit: Invalid handle", "copybit: Invalid handle"}));
}

// The test's own images are live buffers too: temporaries are what the allocator holds beyond them.
class Yv12StretchTest : public BlitTest {
protected:
    // Members initialise in declaration order, so images_ is read after both images exist and
    // counts them; moving it above them would make every temporary count off by two.
    image_t dst_{64, 32, 4};
    image_t src_{64, 32, FORMAT_YV12};
    const int images_ = memalloc_live_buffers();
    int live_temporaries() const { return memalloc_live_buffers() - images_; }
};

TEST_F(Yv12StretchTest, ConvertedSourceReachesTheKernelAsFormat2AndIsFreed) {
    image_t& dst = dst_;
    image_t& src = src_;
    const copybit_image_t before = src.desc;
    list_region_t region({{0, 0, 32, 32}, {32, 0, 64, 32}});
    EXPECT_EQ(stretch(dst.desc, src.desc, {0, 0, 64, 32}, {0, 0, 64, 32}, region), 0);
    const auto sent = requests();
    ASSERT_EQ(sent.size(), 2u);
    // The YV12 source reaches the kernel as format 2 at its own width, from a buffer other than
    // the caller's.
    EXPECT_EQ(sent[0].src.format, 2u);
    EXPECT_EQ(sent[0].src.width, 64u);
    EXPECT_NE(sent[0].src.buffer_id, src.desc.handle->buffer_id);
    // Both clip pieces read the same temporary buffer, so the source is converted once per call,
    // not once per piece.
    EXPECT_EQ(sent[0].src.buffer_id, sent[1].src.buffer_id);
    EXPECT_EQ(sent[0].src.offset, sent[0].src.buffer_id * 0x1000);
    EXPECT_EQ(live_temporaries(), 0);
    // The caller's descriptor is unchanged byte for byte; the temporary buffer is never written
    // back into it.
    EXPECT_EQ(std::memcmp(&before, &src.desc, sizeof(before)), 0);
}

TEST_F(Yv12StretchTest, TemporaryBufferIsFreedOnEveryPath) {
    image_t& dst = dst_;
    image_t& src = src_;
    {
        list_region_t empty({});
        // An empty region still gives 0 and sends nothing, yet the temporary is gone afterwards.
        EXPECT_EQ(stretch(dst.desc, src.desc, {0, 0, 64, 32}, {0, 0, 64, 32}, empty), 0);
        EXPECT_TRUE(list_counts().empty());
        EXPECT_EQ(live_temporaries(), 0);
    }
    {
        simkernel::fail_blit(1, EIO);
        list_region_t region({{0, 0, 64, 32}});
        // The kernel's errno comes back negated, and the temporary is freed on that path too.
        EXPECT_EQ(stretch(dst.desc, src.desc, {0, 0, 64, 32}, {0, 0, 64, 32}, region), -EIO);
        EXPECT_EQ(live_temporaries(), 0);
    }
    {
        // Cleared so texts.back() is this block's message, not one from an earlier block.
        orvane_log::clear_captured();
        // A row_pad of 64 on a 64 wide picture makes the conversion fail; the region is never
        // asked, as conversion comes first.
        src.desc.row_pad = 64;
        list_region_t region({{0, 0, 64, 32}});
        EXPECT_EQ(stretch(dst.desc, src.desc, {0, 0, 64, 32}, {0, 0, 64, 32}, region), -22);
        EXPECT_EQ(live_temporaries(), 0);
        EXPECT_EQ(region.asked, 0u);
        const auto texts = log_texts();
        ASSERT_FALSE(texts.empty());
        EXPECT_EQ(texts.back(), "Error copybit conversion from yv12 failed");
        // Reset because src is shared by the fixture and the next block must convert.
        src.desc.row_pad = 0;
    }
    {
        orvane_log::clear_captured();
        // Allocating the temporary fails, which stretch reports as -22 with its own log line
        // rather than as ENOMEM.
        memalloc_fail_next(ENOMEM);
        list_region_t region({{0, 0, 64, 32}});
        EXPECT_EQ(stretch(dst.desc, src.desc, {0, 0, 64, 32}, {0, 0, 64, 32}, region), -22);
        EXPECT_EQ(log_texts(),
                  std::vector<std::string>{"Error:unable to allocate memeory for yv12 software conversion"});
        EXPECT_EQ(region.asked, 0u);
    }
}

// A YV12 picture described larger than the buffer it lies in is refused before the conversion reads a
// byte past it: -22, nothing sent, the temporary buffer freed. The picture that fits converts and draws.
struct yv12_fit_case_t : test_table::story_t {
    // Only the descriptor's size changes; the buffer is always allocated as 64x48.
    uint32_t w, h;  // the picture, over a 64x48 YV12 buffer
    int32_t result;
};

class Yv12FitTest : public BlitTest, public ::testing::WithParamInterface<yv12_fit_case_t> {};

TEST_P(Yv12FitTest, PictureLargerThanItsBufferIsRefused) {
    const yv12_fit_case_t& c = GetParam();
    image_t dst(128, 96, 4);
    image_t src(64, 48, FORMAT_YV12);
    src.desc.w = c.w;
    src.desc.h = c.h;
    const int images = memalloc_live_buffers();
    const blit_rect_t whole_source{0, 0, static_cast<int32_t>(c.w), static_cast<int32_t>(c.h)};
    list_region_t region({{0, 0, 128, 96}});
    EXPECT_EQ(stretch(dst.desc, src.desc, {0, 0, 128, 96}, whole_source, region), c.result);
    // No temporary outlives the call, whether the picture converted or was refused.
    EXPECT_EQ(memalloc_live_buffers(), images);
    if (c.result == 0) {
        EXPECT_EQ(requests().size(), 1u);
        return;
    }
    EXPECT_TRUE(requests().empty());
    const auto texts = log_texts();
    ASSERT_EQ(texts.size(), 2u);
    // rfind at position 0 checks the first log line starts with this prefix, the rest of the line
    // being left unchecked.
    EXPECT_EQ(
        texts[0].rfind(
            "convertYV12toYCrCb420SP: a " + std::to_string(c.w) + "x" + std::to_string(c.h) + " picture needs ", 0),
        0u)
        << texts[0];
    EXPECT_EQ(texts[1], "Error copybit conversion from yv12 failed");
}

// Exact and smaller pictures draw; one more row or any larger width is refused.
INSTANTIATE_TEST_SUITE_P(OverA64x48Buffer, Yv12FitTest,
                         ::testing::Values(yv12_fit_case_t{"exact", 64, 48, 0}, yv12_fit_case_t{"smaller", 32, 24, 0},
                                           yv12_fit_case_t{"wider", 128, 48, -22},
                                           yv12_fit_case_t{"taller", 64, 96, -22},
                                           yv12_fit_case_t{"a row taller", 64, 49, -22},
                                           yv12_fit_case_t{"wider and taller", 128, 96, -22}));

// Strips one pixel wide and ten high at x = i, so any count up to 64 fits a 64x32 destination and
// every strip is kept.
std::vector<blit_rect_t> strips(int count) {
    std::vector<blit_rect_t> rects;
    for (int i = 0; i < count; ++i) rects.push_back({i, 0, i + 1, 10});
    return rects;
}

TEST_F(BlitTest, FailedListIsLoggedWithEveryRequestDumped) {
    image_t dst(64, 32, 4);
    image_t src(64, 32, 4);
    // The first list fails, so of 30 strips only the first 12 are asked for and sent.
    simkernel::fail_blit(1, EIO);
    list_region_t region(strips(30));
    EXPECT_EQ(stretch(dst.desc, src.desc, {0, 0, 64, 32}, {0, 0, 64, 32}, region), -EIO);
    EXPECT_EQ(region.asked, 12u);
    EXPECT_EQ(list_counts(), std::vector<uint32_t>{12});
    const auto logged = orvane_log::captured();
    // One failure line and one dump per request of the failed list, 1 + 12.
    ASSERT_EQ(logged.size(), 13u);
    EXPECT_EQ(logged[0].priority, 6);
    EXPECT_EQ(logged[0].text, "copyBits failed (Input/output error)");
    EXPECT_EQ(logged[1].priority, 3);
    // The dump shows kernel format 0 and rectangles as x, y, width, height, matching the first
    // strip {0,0,1,10}.
    EXPECT_EQ(logged[1].text,
              "0: src={w=64, h=32, f=0, rect={0,0,1,10}}\n"
              "    dst={w=64, h=32, f=0, rect={0,0,1,10}}\n"
              "    flags=00000000");
    // Dumps are numbered from 0 within the failed list, so the twelfth starts with 11.
    EXPECT_EQ(logged[12].text.substr(0, 3), "11:");
}

struct driver_failure_t : test_table::story_t {
    int rects;
    // Counted from 1: failing list 2 lets the first list of 12 through.
    int failing_list;
    int error;
    int driver_result;
    int32_t result;
    size_t asked;
    std::vector<uint32_t> lists;
    // Lines at priority 6; every other captured line counts as a dump line.
    size_t error_lines;
    size_t dump_lines;
};

class DriverFailureTest : public BlitTest, public ::testing::WithParamInterface<driver_failure_t> {};

// A failed list ends the call with its error; the lists before it stay sent and the rest of the region
// is never asked for.
TEST_P(DriverFailureTest, EndsTheCallLogsAndDumpsTheFailedList) {
    const driver_failure_t& c = GetParam();
    image_t dst(64, 32, 4);
    image_t src(64, 32, 4);
    simkernel::fail_blit(c.failing_list, c.error, c.driver_result);
    list_region_t region(strips(c.rects));
    EXPECT_EQ(stretch(dst.desc, src.desc, {0, 0, 64, 32}, {0, 0, 64, 32}, region), c.result);
    EXPECT_EQ(region.asked, c.asked);
    EXPECT_EQ(list_counts(), c.lists);
    size_t error_lines = 0, dump_lines = 0;
    // Priority alone decides which count a line joins.
    for (const auto& entry : orvane_log::captured()) (entry.priority == 6 ? error_lines : dump_lines)++;
    EXPECT_EQ(error_lines, c.error_lines);
    EXPECT_EQ(dump_lines, c.dump_lines);
}

// asked equals the rectangles of every list up to and including the failed one, and the dump lines
// equal the failed list's size, 6 for the partial third list. A positive driver result with errno
// 0 is still reported as -EIO.
INSTANTIATE_TEST_SUITE_P(
    Batches, DriverFailureTest,
    ::testing::Values(driver_failure_t{"first list", 30, 1, EIO, -1, -EIO, 12, {12}, 1, 12},
                      driver_failure_t{"second list", 30, 2, EPERM, -1, -EPERM, 24, {12, 12}, 1, 12},
                      driver_failure_t{"last, partial list", 30, 3, ENOMEM, -1, -ENOMEM, 30, {12, 12, 6}, 1, 6},
                      // A positive result is a failure too, though not a negative one: only the dump.
                      driver_failure_t{"positive result without errno", 2, 1, 0, 1, -EIO, 2, {2}, 0, 2}));

}  // namespace

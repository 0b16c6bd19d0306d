// What the module draws, looked at as pictures: the simulated display controller carries out every
// request the module sends, on the allocator's buffers, and the tests compare whole pictures.
#include <cstdlib>
#include <string>
#include <vector>

#include "blit_fixture.h"
#include "blitmod/tests/picture.h"
#include "platform/testsupport/test_table.h"

// A pixel as a failure names it, by its four channels.
void PrintTo(const rgba_t& pixel, std::ostream* os) {
    *os << "rgba(" << int{pixel.r} << ", " << int{pixel.g} << ", " << int{pixel.b} << ", " << int{pixel.a} << ")";
}

namespace {

// Two pictures alike, or where and how they first differ and in how many pixels.
::testing::AssertionResult same_picture(const picture_t& drawn, const picture_t& expected) {
    if (drawn.w != expected.w || drawn.h != expected.h) {
        return ::testing::AssertionFailure() << "a " << drawn.w << "x" << drawn.h << " picture where " << expected.w
                                             << "x" << expected.h << " was expected";
    }
    size_t differing = 0;
    uint32_t first_x = 0, first_y = 0;
    for (uint32_t y = 0; y < drawn.h; ++y) {
        for (uint32_t x = 0; x < drawn.w; ++x) {
            if (drawn.at(x, y) == expected.at(x, y)) continue;
            if (differing++ == 0) first_x = x, first_y = y;
        }
    }
    if (differing == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << differing << " pixels differ, the first at (" << first_x << ", " << first_y
                                         << "): " << ::testing::PrintToString(drawn.at(first_x, first_y)) << " where "
                                         << ::testing::PrintToString(expected.at(first_x, first_y)) << " was expected";
}

// Every pixel distinct enough that a sample taken from a wrong place shows.
picture_t noise_picture(uint32_t w, uint32_t h) {
    picture_t picture(w, h);
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            const uint32_t v = (x * 2654435761u) ^ (y * 40503u + 17);
            picture.set(x, y,
                        {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16), 255});
        }
    }
    return picture;
}

class PictureTest : public BlitTest {
protected:
    // Draws `source` through stretch onto a fresh destination of the given size filled with
    // `background`, and returns the destination's picture.
    picture_t draw(const picture_t& source, uint32_t dst_w, uint32_t dst_h, blit_rect_t dr, blit_rect_t sr,
                   std::vector<blit_rect_t> clips, rgba_t background = {0, 0, 0, 255},
                   int32_t source_format = FORMAT_RGBA_8888) {
        image_t src(source.w, source.h, source_format);
        image_t dst(dst_w, dst_h, FORMAT_RGBA_8888);
        fill_image(src.desc, source);
        fill_image(dst.desc, picture_t(dst_w, dst_h, background));
        list_region_t region(std::move(clips));
        simkernel::clear_events();
        EXPECT_EQ(stretch(dst.desc, src.desc, dr, sr, region), 0);
        return picture_of(dst.desc);
    }

    // What the controller made of each request since the last clear.
    static std::vector<std::string> outcomes() {
        std::vector<std::string> all;
        for (const auto& list : simkernel::blit_lists())
            all.insert(all.end(), list.outcomes.begin(), list.outcomes.end());
        return all;
    }
};

struct tiling_case_t {
    uint32_t transform;
    uint32_t scale_num, scale_den;  // destination size = source size * num / den
};

std::ostream& operator<<(std::ostream& os, const tiling_case_t& c) {
    return os << "transform " << c.transform << ", scale " << c.scale_num << ":" << c.scale_den;
}

class TilingTest : public PictureTest, public ::testing::WithParamInterface<tiling_case_t> {};

// Uneven cuts, every one on a multiple of 2 from the destination rectangle's edge, so that at each scale
// the piece edges map to whole source pixels.
std::vector<uint32_t> cuts(uint32_t length) {
    std::vector<uint32_t> at{0};
    for (uint32_t step = 2; at.back() + step < length; step = step % 10 + 4) at.push_back(at.back() + step);
    at.push_back(length);
    return at;
}

// The pieces of a region, each placed, scaled, turned and mirrored on its own, tile the destination into
// exactly the picture that one clip rectangle over the whole destination draws.
TEST_P(TilingTest, ManyUnevenPiecesDrawTheSamePictureAsOne) {
    const tiling_case_t& c = GetParam();
    blit_device_t* d = device();
    ASSERT_EQ(d->set_parameter(d, COPYBIT_TRANSFORM, static_cast<int32_t>(c.transform)), 0);
    const uint32_t sw = 48, sh = 32;
    const bool turned = c.transform & XFORM_ROT_90;
    const uint32_t w = (turned ? sh : sw) * c.scale_num / c.scale_den;
    const uint32_t h = (turned ? sw : sh) * c.scale_num / c.scale_den;
    const blit_rect_t dr{4, 6, static_cast<int32_t>(4 + w), static_cast<int32_t>(6 + h)};
    const picture_t source = noise_picture(sw, sh);

    const picture_t whole = draw(source, w + 10, h + 12, dr, {0, 0, int32_t{sw}, int32_t{sh}}, {{0, 0, 1000, 1000}});
    ASSERT_EQ(outcomes(), std::vector<std::string>{"drawn"});

    std::vector<blit_rect_t> pieces;
    const std::vector<uint32_t> xs = cuts(w), ys = cuts(h);
    for (size_t j = 0; j + 1 < ys.size(); ++j) {
        for (size_t i = 0; i + 1 < xs.size(); ++i) {
            pieces.push_back({dr.l + static_cast<int32_t>(xs[i]), dr.t + static_cast<int32_t>(ys[j]),
                              dr.l + static_cast<int32_t>(xs[i + 1]), dr.t + static_cast<int32_t>(ys[j + 1])});
        }
    }
    ASSERT_GT(pieces.size(), 12u);
    const size_t piece_count = pieces.size();
    const picture_t tiled = draw(source, w + 10, h + 12, dr, {0, 0, int32_t{sw}, int32_t{sh}}, pieces);
    EXPECT_EQ(outcomes(), std::vector<std::string>(piece_count, "drawn"));
    EXPECT_TRUE(same_picture(tiled, whole));

    // Not trivially equal: the destination rectangle holds the source's colours, the rest is background.
    EXPECT_NE(whole.at(dr.l, dr.t), (rgba_t{0, 0, 0, 255}));
    EXPECT_EQ(whole.at(dr.l - 1, dr.t), (rgba_t{0, 0, 0, 255}));
    EXPECT_EQ(whole.at(dr.r, dr.b - 1), (rgba_t{0, 0, 0, 255}));
}

std::vector<tiling_case_t> tiling_cases() {
    std::vector<tiling_case_t> all;
    for (uint32_t transform = 0; transform < 8; ++transform) {
        for (const auto& [num, den] : {std::pair{1u, 1u}, std::pair{2u, 1u}, std::pair{1u, 2u}}) {
            all.push_back({transform, num, den});
        }
    }
    return all;
}

INSTANTIATE_TEST_SUITE_P(EveryTransformAndScale, TilingTest, ::testing::ValuesIn(tiling_cases()));

// Where each of the source's four corners lands, as a person reads the transform: turn a quarter
// clockwise (0x4), then mirror left-right (0x1) and top-bottom (0x2).
enum corner_t { TOP_LEFT, TOP_RIGHT, BOTTOM_LEFT, BOTTOM_RIGHT };

struct corner_case_t : test_table::story_t {
    int32_t parameter, value;
    corner_t lands[4];  // where the source's top left, top right, bottom left and bottom right go
};

class CornerTest : public PictureTest, public ::testing::WithParamInterface<corner_case_t> {};

TEST_P(CornerTest, SourceCornersLandWhereTheTransformPutsThem) {
    const corner_case_t& c = GetParam();
    blit_device_t* d = device();
    ASSERT_EQ(d->set_parameter(d, c.parameter, c.value), 0);
    const rgba_t colours[4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 0, 255}};
    picture_t source(8, 6, {90, 90, 90, 255});
    source.set(0, 0, colours[TOP_LEFT]);
    source.set(7, 0, colours[TOP_RIGHT]);
    source.set(0, 5, colours[BOTTOM_LEFT]);
    source.set(7, 5, colours[BOTTOM_RIGHT]);
    const bool turned = d->flags & XFORM_ROT_90;
    const uint32_t w = turned ? 6 : 8, h = turned ? 8 : 6;
    const picture_t drawn = draw(source, w, h, {0, 0, int32_t(w), int32_t(h)}, {0, 0, 8, 6}, {{0, 0, 8, 8}});
    const std::pair<uint32_t, uint32_t> places[4] = {{0, 0}, {w - 1, 0}, {0, h - 1}, {w - 1, h - 1}};
    for (int corner = TOP_LEFT; corner <= BOTTOM_RIGHT; ++corner) {
        const auto [x, y] = places[c.lands[corner]];
        EXPECT_EQ(drawn.at(x, y), colours[corner]) << "source corner " << corner;
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Transforms, CornerTest,
    ::testing::Values(
        corner_case_t{"none", COPYBIT_TRANSFORM, 0, {TOP_LEFT, TOP_RIGHT, BOTTOM_LEFT, BOTTOM_RIGHT}},
        corner_case_t{"mirror left-right", COPYBIT_TRANSFORM, 1, {TOP_RIGHT, TOP_LEFT, BOTTOM_RIGHT, BOTTOM_LEFT}},
        corner_case_t{"mirror top-bottom", COPYBIT_TRANSFORM, 2, {BOTTOM_LEFT, BOTTOM_RIGHT, TOP_LEFT, TOP_RIGHT}},
        corner_case_t{"both mirrors", COPYBIT_TRANSFORM, 3, {BOTTOM_RIGHT, BOTTOM_LEFT, TOP_RIGHT, TOP_LEFT}},
        corner_case_t{"quarter turn", COPYBIT_TRANSFORM, 4, {TOP_RIGHT, BOTTOM_RIGHT, TOP_LEFT, BOTTOM_LEFT}},
        corner_case_t{"quarter turn, mirror left-right", COPYBIT_TRANSFORM, 5,
                      {TOP_LEFT, BOTTOM_LEFT, TOP_RIGHT, BOTTOM_RIGHT}},
        corner_case_t{"quarter turn, mirror top-bottom", COPYBIT_TRANSFORM, 6,
                      {BOTTOM_RIGHT, TOP_RIGHT, BOTTOM_LEFT, TOP_LEFT}},
        corner_case_t{"quarter turn, both mirrors", COPYBIT_TRANSFORM, 7,
                      {BOTTOM_LEFT, TOP_LEFT, BOTTOM_RIGHT, TOP_RIGHT}},
        corner_case_t{"rotation 90", COPYBIT_ROTATION_DEG, 90, {TOP_RIGHT, BOTTOM_RIGHT, TOP_LEFT, BOTTOM_LEFT}},
        corner_case_t{"rotation 180", COPYBIT_ROTATION_DEG, 180, {BOTTOM_RIGHT, BOTTOM_LEFT, TOP_RIGHT, TOP_LEFT}},
        corner_case_t{"rotation 270", COPYBIT_ROTATION_DEG, 270, {BOTTOM_LEFT, TOP_LEFT, BOTTOM_RIGHT, TOP_RIGHT}}));
// clang-format on

// Writes a YV12 picture (luma, Cr plane, Cb plane, chroma rows of align16(w / 2)) and its semi-planar
// twin as the allocator lays a semi-planar buffer out (luma rows of align16(w) bytes, then Cr,Cb pairs
// in rows of align16(w) bytes) from the same samples.
void fill_yuv_twins(const copybit_image_t& yv12, const copybit_image_t& semi_planar) {
    const uint32_t w = yv12.w, h = yv12.h, stride = (w / 2 + 15) / 16 * 16, twin_stride = (w + 15) / 16 * 16;
    auto* planes = static_cast<uint8_t*>(yv12.handle->base);
    auto* twin = static_cast<uint8_t*>(semi_planar.handle->base);
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            const uint32_t i = y * w + x;
            planes[i] = twin[y * twin_stride + x] = static_cast<uint8_t>(16 + (i * 7) % 220);
        }
    }
    uint8_t* cr = planes + w * h;
    uint8_t* cb = cr + h * stride / 2;
    uint8_t* pairs = twin + twin_stride * h;
    for (uint32_t row = 0; row < h / 2; ++row) {
        for (uint32_t column = 0; column < w / 2; ++column) {
            const uint8_t v = static_cast<uint8_t>(40 + (row * 13 + column * 29) % 180);
            const uint8_t u = static_cast<uint8_t>(220 - (row * 31 + column * 11) % 180);
            cr[row * stride + column] = v;
            cb[row * stride + column] = u;
            pairs[row * twin_stride + 2 * column] = v;
            pairs[row * twin_stride + 2 * column + 1] = u;
        }
    }
}

struct yv12_picture_case_t : test_table::story_t {
    uint32_t w, row_pad;
};

class Yv12PictureTest : public PictureTest, public ::testing::WithParamInterface<yv12_picture_case_t> {};

// A YV12 source, converted by the module into its temporary buffer and drawn from there like any other
// buffer, arrives as the same picture as the same samples given as YCrCb 4:2:0 semi-planar. Columns of
// row padding are drawn like the rest, as the source rectangle covers them: every chroma row in its
// place, none from bytes the conversion did not write.
TEST_P(Yv12PictureTest, ArrivesAsItsSemiPlanarTwin) {
    const uint32_t w = GetParam().w, h = 10;
    image_t yv12(w, h, FORMAT_YV12);
    yv12.desc.row_pad = GetParam().row_pad;
    image_t semi_planar(w, h, FORMAT_YCRCB_420_SP);
    fill_yuv_twins(yv12.desc, semi_planar.desc);
    const blit_rect_t whole{0, 0, int32_t(w), int32_t(h)};
    image_t from_yv12(w, h, FORMAT_RGBA_8888);
    image_t from_twin(w, h, FORMAT_RGBA_8888);
    list_region_t region_a({whole}), region_b({whole});
    ASSERT_EQ(stretch(from_yv12.desc, yv12.desc, whole, whole, region_a), 0);
    ASSERT_EQ(stretch(from_twin.desc, semi_planar.desc, whole, whole, region_b), 0);
    EXPECT_EQ(outcomes(), (std::vector<std::string>{"drawn", "drawn"}));
    const picture_t a = picture_of(from_yv12.desc), b = picture_of(from_twin.desc);
    EXPECT_TRUE(same_picture(a, b));
    // BT.601 of the first pixel's samples: Y 16 is black plus the chroma's push.
    const int c = 0, d = 220 - 128, e = 40 - 128;
    const auto clamp = [](int v) { return static_cast<uint8_t>(std::min(255, std::max(0, v))); };
    EXPECT_EQ(a.at(0, 0),
              (rgba_t{clamp((298 * c + 409 * e + 128) >> 8), clamp((298 * c - 100 * d - 208 * e + 128) >> 8),
                      clamp((298 * c + 516 * d + 128) >> 8), 255}));
}

INSTANTIATE_TEST_SUITE_P(Widths, Yv12PictureTest,
                         ::testing::Values(yv12_picture_case_t{"32 wide, chroma rows of exactly w / 2 samples, one run",
                                                               32, 0},
                                           yv12_picture_case_t{"40 wide, chroma rows padded to 32", 40, 0},
                                           yv12_picture_case_t{"64 wide, 16 columns of row padding", 64, 16},
                                           yv12_picture_case_t{"40 wide, 2 columns of row padding", 40, 2},
                                           yv12_picture_case_t{"48 wide, 1 column of row padding", 48, 1}));

// The source has no alpha of its own (RGBX 8888): the module refuses plane alpha over one that has.
TEST_F(PictureTest, PlaneAlphaBlendsOverTheBackground) {
    blit_device_t* d = device();
    ASSERT_EQ(d->set_parameter(d, COPYBIT_PLANE_ALPHA, 128), 0);
    const rgba_t background{200, 40, 0, 255}, colour{0, 100, 250, 255};
    const picture_t drawn = draw(picture_t(4, 4, colour), 12, 12, {2, 2, 10, 10}, {0, 0, 4, 4}, {{0, 0, 12, 12}},
                                 background, FORMAT_RGBX_8888);
    const auto blend = [](uint8_t s, uint8_t b) { return (s * 128.0 + b * 127.0) / 255.0; };
    for (uint32_t y = 0; y < 12; ++y) {
        for (uint32_t x = 0; x < 12; ++x) {
            const rgba_t p = drawn.at(x, y);
            if (x < 2 || x >= 10 || y < 2 || y >= 10) {
                EXPECT_EQ(p, background) << x << "," << y;
                continue;
            }
            EXPECT_NEAR(p.r, blend(colour.r, background.r), 1.0) << x << "," << y;
            EXPECT_NEAR(p.g, blend(colour.g, background.g), 1.0) << x << "," << y;
            EXPECT_NEAR(p.b, blend(colour.b, background.b), 1.0) << x << "," << y;
        }
    }
}

TEST_F(PictureTest, ClipRectangleOutsideTheDestinationRectangleDrawsNothing) {
    const rgba_t background{1, 2, 3, 255};
    const picture_t drawn = draw(noise_picture(8, 8), 32, 32, {0, 0, 16, 16}, {0, 0, 8, 8},
                                 {{20, 20, 30, 30}, {16, 0, 32, 16}}, background);
    EXPECT_TRUE(same_picture(drawn, picture_t(32, 32, background)));
}

// 13 pieces: a full list of 12, then one; each piece of the destination is drawn.
TEST_F(PictureTest, ThirteenRectanglesDrawAllThirteenPiecesAcrossTwoLists) {
    std::vector<blit_rect_t> strips;
    for (int32_t i = 0; i < 13; ++i) strips.push_back({i * 2, 0, i * 2 + 2, 4});
    const rgba_t colour{10, 200, 30, 255};
    const picture_t drawn = draw(picture_t(26, 4, colour), 26, 4, {0, 0, 26, 4}, {0, 0, 26, 4}, strips);
    EXPECT_EQ(list_counts(), (std::vector<uint32_t>{12, 1}));
    EXPECT_EQ(outcomes(), std::vector<std::string>(13, "drawn"));
    EXPECT_TRUE(same_picture(drawn, picture_t(26, 4, colour)));
}

}  // namespace

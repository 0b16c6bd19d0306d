// What the copybit module's tests, tour, benchmarks and fuzzers share: a clip region over a list of
// rectangles, the exported names of the module's three conversions (C++ signatures, so mangled), and
// the size of the YV12 conversion's output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "blitmod/copybit.h"

constexpr const char* CONVERT_TO_Q2X_SYMBOL = "_Z29convert_yuv_orvane_to_yuv_q2xP16private_handle_tPK15copybit_image_t";
constexpr const char* CONVERT_TO_ORVANE_SYMBOL =
    "_Z29convert_yuv_q2x_to_yuv_orvaneP16private_handle_tPK15copybit_image_t";
constexpr const char* CONVERT_YV12_SYMBOL = "_Z23convertYV12toYCrCb420SPPK15copybit_image_tP16private_handle_t";

// Bytes the YV12 conversion writes for a w x h picture with `row_pad` columns that are not picture:
// the luma plane, then the interleaved chroma (whole planes when their rows hold only picture).
inline size_t yv12_output_bytes(uint32_t w, uint32_t h, uint32_t row_pad) {
    const size_t chroma_stride = (size_t{w / 2} + 15) / 16 * 16;
    const size_t picture_half = row_pad < w ? (w - row_pad) / 2 : 0;
    const size_t pairs = chroma_stride == picture_half ? h * chroma_stride / 2 : size_t{h / 2} * picture_half;
    return size_t{w} * h + 2 * pairs;
}

using layout_conversion_fn = int (*)(private_handle_t*, const copybit_image_t*);
using yv12_conversion_fn = int (*)(const copybit_image_t*, private_handle_t*);

// A clip region that yields its rectangles in order and counts how many it was asked for.
struct list_region_t {
    clip_region_t region;
    std::vector<blit_rect_t> rects;
    size_t asked = 0;

    explicit list_region_t(std::vector<blit_rect_t> list) : region{&list_region_t::next}, rects(std::move(list)) {}

    static int32_t next(const clip_region_t* region, blit_rect_t* rect) {
        auto* self = const_cast<list_region_t*>(reinterpret_cast<const list_region_t*>(region));
        if (self->asked >= self->rects.size()) return 0;
        *rect = self->rects[self->asked++];
        return 1;
    }
};

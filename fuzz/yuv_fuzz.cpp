// The three YUV conversions over arbitrary sizes, handle widths (narrower than the picture too), row
// padding and formats, on buffers of exactly the size the planes need, so that any read or write past a
// plane is caught; over pictures described against buffers of another size, which must be refused unless
// they fit; over sizes near the 32-bit limits and from the whole 32-bit range, which must be refused
// without a touch unless they fit; and over pictures whose byte counts pass 2^64 by a little, so that a
// count that wrapped would be small enough for the buffers they come with.
#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "blitmod/copybit.h"
#include "blitmod/tests/blit_support.h"
#include "blitmod/tests/exact_sizes.h"
#include "fuzz_input.h"
#include "platform/loader/module_loader.h"
#include "platform/log/log_capture.h"
#include "platform/memalloc/memalloc_control.h"

namespace {

loaded_module_t module;
layout_conversion_fn to_q2x = nullptr;
layout_conversion_fn to_orvane = nullptr;
yv12_conversion_fn yv12 = nullptr;

const int32_t FORMATS[] = {FORMAT_YCRCB_420_SP, FORMAT_YCRCB_420_SP_ADRENO, FORMAT_YCBCR_420_SP_TILED, 4};
// The formats a layout conversion knows.
const int32_t LAYOUT_FORMATS[] = {FORMAT_YCRCB_420_SP, FORMAT_YCRCB_420_SP_ADRENO, FORMAT_YCBCR_420_SP_TILED};

enum routine_t { TO_Q2X, TO_ORVANE, YV12 };
const routine_t ROUTINES[] = {TO_Q2X, TO_ORVANE, YV12};
const char* const ROUTINE_NAMES[] = {"convert_yuv_orvane_to_yuv_q2x", "convert_yuv_q2x_to_yuv_orvane",
                                     "convertYV12toYCrCb420SP"};

size_t align(size_t value, size_t to) { return (value + to - 1) / to * to; }

// Bytes a plane layout reaches: the last luma row and the last chroma row.
size_t layout_bytes(size_t w, size_t h, size_t stride, int32_t format) {
    if (h == 0) return 1;
    size_t chroma = stride * h;
    if (format == FORMAT_YCBCR_420_SP_TILED) chroma = align(chroma, 2048);
    size_t end = (h - 1) * stride + w;
    if (h / 2 > 0) end = std::max(end, chroma + (h / 2 - 1) * stride + w);
    return std::max<size_t>(end, 1);
}

// An exactly sized heap block, so that the sanitizer sees the first byte past it, and a handle that says
// its size as the allocator's do.
struct exact_buffer_t {
    explicit exact_buffer_t(size_t size, uint32_t width = 0) : bytes(static_cast<uint8_t*>(std::malloc(size))) {
        for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i);
        handle.base = bytes;
        handle.width = width;
        handle.size = static_cast<uint32_t>(size);
    }
    ~exact_buffer_t() { std::free(bytes); }
    exact_buffer_t(const exact_buffer_t&) = delete;
    exact_buffer_t& operator=(const exact_buffer_t&) = delete;
    uint8_t* bytes;
    private_handle_t handle{};
};

void run_layout(fuzz_input_t& input, bool forward) {
    const uint32_t w = input.take_upto(700), h = input.take_upto(300);
    // From 40 below the picture width, which must be refused, to 40 above it.
    const uint32_t handle_width = forward ? std::max<uint32_t>(w + input.take_upto(80), 40) - 40 : 0;
    const int32_t format = input.choose(FORMATS);
    describe("%s of %ux%u format 0x%x, source handle width %u", ROUTINE_NAMES[forward ? TO_Q2X : TO_ORVANE], w, h,
             static_cast<unsigned>(format), handle_width);
    const size_t src_stride = forward ? align(handle_width, 16) : align(w, 32);
    const size_t dst_stride = forward ? align(w, 32) : align(w, 16);
    exact_buffer_t source(layout_bytes(w, h, src_stride, format), handle_width);
    exact_buffer_t destination(layout_bytes(w, h, dst_stride, format));
    private_handle_t& hnd = source.handle;
    const copybit_image_t rhs{w, h, format, destination.bytes, &destination.handle, 0};
    const int result = (forward ? to_q2x : to_orvane)(&hnd, &rhs);
    if (result != 0 && result != -1) __builtin_trap();
    if (result == 0 && src_stride < w) __builtin_trap();
}

// Widths and heights each at least 46341, so that every picture spans 2^31 bytes or more.
const uint32_t HUGE_SIZES[] = {46341, 65535, 65536, 0x7FFFFFF0u, 0x80000000u, 0xFFFFFFF0u};

uint32_t take_huge(fuzz_input_t& input) { return input.choose(HUGE_SIZES) + input.take_upto(15); }

// Calls `routine` on the two buffers for a w x h picture of `format` (YV12 for that routine).
int convert(routine_t routine, exact_buffer_t& source, exact_buffer_t& destination, uint32_t w, uint32_t h,
            int32_t format, uint32_t row_pad) {
    copybit_image_t image{w, h, format, destination.bytes, &destination.handle, row_pad};
    if (routine == YV12) {
        image.format = FORMAT_YV12;
        image.handle = &source.handle;
        return yv12(&image, &destination.handle);
    }
    return (routine == TO_Q2X ? to_q2x : to_orvane)(&source.handle, &image);
}

// A picture that large is refused before either (small) buffer is touched.
void run_huge(fuzz_input_t& input) {
    const routine_t routine = input.choose(ROUTINES);
    const uint32_t w = take_huge(input), h = take_huge(input);
    const int32_t format = input.choose(LAYOUT_FORMATS);
    const uint32_t handle_width = routine == TO_Q2X ? w + input.take_upto(15) : 0;
    const uint32_t row_pad = input.take_upto(15);
    describe("%s of %ux%u format 0x%x, handle width %u, row_pad %u, on buffers of 4096 bytes", ROUTINE_NAMES[routine],
             w, h, static_cast<unsigned>(format), handle_width, row_pad);
    exact_buffer_t source(4096, handle_width);
    exact_buffer_t destination(4096);
    if (convert(routine, source, destination, w, h, format, row_pad) != -1) __builtin_trap();
}

// The exact bytes each side needs (the reference the tests use), or nothing where the conversion refuses
// the picture for its own reasons.
struct needs_t {
    bool refused;  // a row_pad leaving no picture, source rows shorter than the picture
    two_words_t extent, source, destination;
};

needs_t exact_needs(routine_t routine, uint32_t w, uint32_t h, int32_t format, uint32_t aux) {
    if (routine == YV12) {
        if (aux >= w) return {true, {}, {}, {}};
        const auto e = exact_yv12<two_words_t>(w, h, aux);
        return {false, e.extent, e.source, e.destination};
    }
    const bool tiled = format == FORMAT_YCBCR_420_SP_TILED;
    const uint32_t basis = routine == TO_Q2X ? aux : w;
    const two_words_t src_stride = exact_align(exact<two_words_t>(basis), routine == TO_Q2X ? 16 : 32);
    const two_words_t dst_stride = exact_align(exact<two_words_t>(w), routine == TO_Q2X ? 32 : 16);
    if (src_stride < exact<two_words_t>(w)) return {true, {}, {}, {}};
    const auto src = exact_two_plane(w, h, src_stride, tiled);
    const auto dst = exact_two_plane(w, h, dst_stride, tiled);
    return {false, exact_larger(src.extent, dst.extent), src.touched, dst.touched};
}

// A picture converts only where its exact counts fit its buffers (and its copy description).
void check_verdict(int result, const needs_t& needs, uint64_t source_size, uint64_t destination_size) {
    if (result != 0 && result != -1) __builtin_trap();
    const bool fits = !needs.refused && !(exact<two_words_t>(INT32_MAX) < needs.extent) &&
                      !(exact<two_words_t>(source_size) < needs.source) &&
                      !(exact<two_words_t>(destination_size) < needs.destination);
    if ((result == 0) != fits) __builtin_trap();
}

// Widths and heights from the whole 32-bit range, on small buffers: converted only where they fit.
void run_any_size(fuzz_input_t& input) {
    const routine_t routine = input.choose(ROUTINES);
    const uint32_t w = input.take<uint32_t>(), h = input.take<uint32_t>(), aux = input.take<uint32_t>();
    const int32_t format = input.choose(LAYOUT_FORMATS);
    describe("%s of %ux%u format 0x%x, %s %u, on buffers of 4096 bytes", ROUTINE_NAMES[routine], w, h,
             static_cast<unsigned>(format), routine == YV12 ? "row_pad" : "handle width", aux);
    exact_buffer_t source(4096, aux);
    exact_buffer_t destination(4096);
    const int result = convert(routine, source, destination, w, h, format, routine == YV12 ? aux : 0);
    check_verdict(result,
                  exact_needs(routine, w, h, format,
                              routine == TO_Q2X ? aux
                              : routine == YV12 ? aux
                                                : 0),
                  4096, 4096);
}

// The largest buffers this shape makes: a count that wrapped to at most this would let a copy through.
constexpr uint64_t WRAPPED_AT_MOST = uint64_t{1} << 20;

// Pictures whose byte count passes 2^64 by at most WRAPPED_AT_MOST, given buffers of exactly what a
// wrapped count would say: solved for the height, over widths from one taken from the input (every
// 32nd, so that YV12 takes its planes whole) of at least 3 * 2^30, whose rows are long enough for a
// 32-bit height to reach 2^64, until one lands close enough. Each is refused.
void run_wrapping(fuzz_input_t& input) {
    const routine_t routine = input.choose(ROUTINES);
    const int32_t format = input.choose(LAYOUT_FORMATS);
    uint32_t w = input.take<uint32_t>() | 0xC0000000u;
    for (int tries = 0; tries < 65536; ++tries, w -= 32) {
        w &= ~31u;
        // Bytes per row, near enough: the luma row and its share of the chroma.
        const uint64_t per_row = uint64_t{w} + uint64_t{w} / 2;
        uint64_t h = UINT64_MAX / per_row + 1;
        h += h % 2;
        if (h > UINT32_MAX) continue;
        // What a 64-bit count would wrap to (this is no product code: the wrap is the point), to pass
        // over most widths before the exact counts are made.
        if (per_row * h > WRAPPED_AT_MOST + uint64_t{w}) continue;
        const uint32_t aux = routine == TO_Q2X ? w : 0;
        const needs_t needs = exact_needs(routine, w, static_cast<uint32_t>(h), format, aux);
        // Past 2^64 by a little: the low word is what a wrapped count would have been.
        const two_words_t past = needs.source < needs.extent ? needs.extent : needs.source;
        if (needs.refused || past.high != 1 || past.low > WRAPPED_AT_MOST) continue;
        const size_t wrapped = std::max<size_t>(static_cast<size_t>(past.low), 1);
        describe("%s of %ux%u format 0x%x, past 2^64 by %zu bytes", ROUTINE_NAMES[routine], w, static_cast<uint32_t>(h),
                 static_cast<unsigned>(format), wrapped);
        exact_buffer_t source(wrapped, aux);
        exact_buffer_t destination(wrapped);
        if (convert(routine, source, destination, w, static_cast<uint32_t>(h), format, 0) != -1) __builtin_trap();
        return;
    }
    describe("%s: no width near the one taken wraps closely enough", ROUTINE_NAMES[routine]);
}

void run_yv12(fuzz_input_t& input) {
    const uint32_t w = input.take_upto(700), h = input.take_upto(300), row_pad = input.take_upto(720);
    describe("%s of %ux%u, row_pad %u", ROUTINE_NAMES[YV12], w, h, row_pad);
    exact_buffer_t source(std::max<size_t>(memalloc_buffer_size(w, h, FORMAT_YV12), 1));
    exact_buffer_t destination(std::max<size_t>(yv12_output_bytes(w, h, row_pad), 1));
    // Now and then a handle without an address (a buffer not mapped here), which must be refused.
    const uint8_t unmapped = input.take<uint8_t>() % 8;
    private_handle_t& in = source.handle;
    if (unmapped & 1) in.base = nullptr;
    private_handle_t& out = destination.handle;
    if (unmapped & 2) out.base = nullptr;
    if (unmapped & 3)
        describe("%s without an address", (unmapped & 3) == 3 ? "both" : unmapped & 1 ? "source" : "destination");
    const copybit_image_t image{w, h, FORMAT_YV12, source.bytes, &in, row_pad};
    const int result = yv12(&image, &out);
    if (result != 0 && result != -1) __builtin_trap();
    if (result == 0 && (in.base == nullptr || out.base == nullptr)) __builtin_trap();
}

// A picture described against buffers made for another size: refused unless it fits both, and the
// sanitizer sees any byte read or written past either. Described at the buffers' own size, it converts.
void run_mismatched(fuzz_input_t& input) {
    const routine_t routine = input.choose(ROUTINES);
    const uint32_t buffer_w = input.take_upto(300), buffer_h = input.take_upto(200);
    const bool same = input.take<uint8_t>() % 4 == 0;
    const uint32_t w = same ? buffer_w : input.take_upto(300), h = same ? buffer_h : input.take_upto(200);
    describe("%s of %ux%u on buffers made for %ux%u", ROUTINE_NAMES[routine], w, h, buffer_w, buffer_h);
    int result;
    if (routine == YV12) {
        const uint32_t row_pad = input.take_upto(same ? 0 : 40);
        exact_buffer_t source(std::max<size_t>(memalloc_buffer_size(buffer_w, buffer_h, FORMAT_YV12), 1), buffer_w);
        exact_buffer_t destination(std::max<size_t>(yv12_output_bytes(buffer_w, buffer_h, 0), 1), buffer_w);
        const copybit_image_t image{w, h, FORMAT_YV12, source.bytes, &source.handle, row_pad};
        result = yv12(&image, &destination.handle);
        if (same && w > 0 && result != 0) __builtin_trap();
    } else {
        const bool forward = routine == TO_Q2X;
        const int32_t format = input.choose(LAYOUT_FORMATS);
        exact_buffer_t source(
            layout_bytes(buffer_w, buffer_h, forward ? align(buffer_w, 16) : align(buffer_w, 32), format), buffer_w);
        exact_buffer_t destination(
            layout_bytes(buffer_w, buffer_h, forward ? align(buffer_w, 32) : align(buffer_w, 16), format), buffer_w);
        const copybit_image_t rhs{w, h, format, destination.bytes, &destination.handle, 0};
        result = (forward ? to_q2x : to_orvane)(&source.handle, &rhs);
        if (same && result != 0) __builtin_trap();
    }
    if (result != 0 && result != -1) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    orvane_log::start_capture();
    if (hw_module_load(BLITMOD_PATH, "copybit", &module) != 0) std::abort();
    to_q2x = reinterpret_cast<layout_conversion_fn>(dlsym(module.library, CONVERT_TO_Q2X_SYMBOL));
    to_orvane = reinterpret_cast<layout_conversion_fn>(dlsym(module.library, CONVERT_TO_ORVANE_SYMBOL));
    yv12 = reinterpret_cast<yv12_conversion_fn>(dlsym(module.library, CONVERT_YV12_SYMBOL));
    if (to_q2x == nullptr || to_orvane == nullptr || yv12 == nullptr) std::abort();
    return 0;
}

struct shape_t {
    const char* name;
    void (*run)(fuzz_input_t& input);
};

const shape_t SHAPES[] = {
    {"layout to the 2-D core", [](fuzz_input_t& input) { run_layout(input, true); }},
    {"layout to the platform", [](fuzz_input_t& input) { run_layout(input, false); }},
    {"YV12", run_yv12},
    {"near the 32-bit limits", run_huge},
    {"against buffers of another size", run_mismatched},
    {"any 32-bit size", run_any_size},
    {"byte counts past 2^64", run_wrapping},
};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_input_t input(data, size);
    orvane_log::clear_captured();
    const shape_t& shape = input.choose(SHAPES);
    describe("%s", shape.name);
    shape.run(input);
    return 0;
}

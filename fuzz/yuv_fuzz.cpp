// The three YUV conversions over arbitrary sizes, handle widths (narrower than the picture too), row
// padding and formats, on buffers of exactly the size the planes need, so that any read or write past a
// plane is caught; over pictures described against buffers of another size, which must be refused unless
// they fit; and over sizes near the 32-bit limits, which must be refused without a touch.
#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "blitmod/copybit.h"
#include "blitmod/tests/blit_support.h"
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
    const int32_t format = FORMATS[input.take_upto(3)];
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

uint32_t take_huge(fuzz_input_t& input) { return HUGE_SIZES[input.take_upto(5)] + input.take_upto(15); }

// A picture that large is refused before either (small) buffer is touched.
void run_huge(fuzz_input_t& input) {
    const uint8_t routine = input.take<uint8_t>() % 3;
    const uint32_t w = take_huge(input), h = take_huge(input);
    const int32_t format = routine == 2 ? FORMAT_YV12 : FORMATS[input.take_upto(2)];
    exact_buffer_t source(4096, routine == 0 ? w + input.take_upto(15) : 0);
    exact_buffer_t destination(4096);
    private_handle_t& hnd = source.handle;
    private_handle_t& out = destination.handle;
    copybit_image_t image{w, h, format, destination.bytes, &out, input.take_upto(15)};
    int result;
    if (routine == 2) {
        image.handle = &hnd;
        result = yv12(&image, &out);
    } else {
        result = (routine == 0 ? to_q2x : to_orvane)(&hnd, &image);
    }
    if (result != -1) __builtin_trap();
}

void run_yv12(fuzz_input_t& input) {
    const uint32_t w = input.take_upto(700), h = input.take_upto(300), row_pad = input.take_upto(720);
    exact_buffer_t source(std::max<size_t>(memalloc_buffer_size(w, h, FORMAT_YV12), 1));
    exact_buffer_t destination(std::max<size_t>(yv12_output_bytes(w, h, row_pad), 1));
    // Now and then a handle without an address (a buffer not mapped here), which must be refused.
    const uint8_t unmapped = input.take<uint8_t>() % 8;
    private_handle_t& in = source.handle;
    if (unmapped & 1) in.base = nullptr;
    private_handle_t& out = destination.handle;
    if (unmapped & 2) out.base = nullptr;
    const copybit_image_t image{w, h, FORMAT_YV12, source.bytes, &in, row_pad};
    const int result = yv12(&image, &out);
    if (result != 0 && result != -1) __builtin_trap();
    if (result == 0 && (in.base == nullptr || out.base == nullptr)) __builtin_trap();
}

// A picture described against buffers made for another size: refused unless it fits both, and the
// sanitizer sees any byte read or written past either. Described at the buffers' own size, it converts.
void run_mismatched(fuzz_input_t& input) {
    const uint8_t routine = input.take<uint8_t>() % 3;
    const uint32_t buffer_w = input.take_upto(300), buffer_h = input.take_upto(200);
    const bool same = input.take<uint8_t>() % 4 == 0;
    const uint32_t w = same ? buffer_w : input.take_upto(300), h = same ? buffer_h : input.take_upto(200);
    int result;
    if (routine == 2) {
        const uint32_t row_pad = input.take_upto(same ? 0 : 40);
        exact_buffer_t source(std::max<size_t>(memalloc_buffer_size(buffer_w, buffer_h, FORMAT_YV12), 1), buffer_w);
        exact_buffer_t destination(std::max<size_t>(yv12_output_bytes(buffer_w, buffer_h, 0), 1), buffer_w);
        const copybit_image_t image{w, h, FORMAT_YV12, source.bytes, &source.handle, row_pad};
        result = yv12(&image, &destination.handle);
        if (same && w > 0 && result != 0) __builtin_trap();
    } else {
        const bool forward = routine == 0;
        const int32_t format = FORMATS[input.take_upto(2)];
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

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_input_t input(data, size);
    orvane_log::clear_captured();
    switch (input.take<uint8_t>() % 5) {
        case 0: run_layout(input, true); break;
        case 1: run_layout(input, false); break;
        case 2: run_yv12(input); break;
        case 3: run_huge(input); break;
        default: run_mismatched(input); break;
    }
    return 0;
}

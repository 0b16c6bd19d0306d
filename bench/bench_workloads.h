// The workloads the blit benchmarks measure, shared by the timing benchmark (x86_64) and the
// instruction counts (armhf under qemu): pictures on page-aligned buffers and the stretch case.
#pragma once

#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "blitmod/copybit.h"
#include "blitmod/tests/blit_support.h"
#include "platform/loader/module_loader.h"
#include "platform/memalloc/memalloc_control.h"

// Loads the module through the platform loader and finds its YV12 and layout conversions; false after
// a message.
inline bool load_blit_module(const char* path, loaded_module_t* module, yv12_conversion_fn* convert_yv12,
                             layout_conversion_fn* convert_layout) {
    if (hw_module_load(path, "copybit", module) != 0) {
        std::fprintf(stderr, "cannot load %s: %s\n", path, hw_module_last_error());
        return false;
    }
    *convert_yv12 = reinterpret_cast<yv12_conversion_fn>(dlsym(module->library, CONVERT_YV12_SYMBOL));
    *convert_layout = reinterpret_cast<layout_conversion_fn>(dlsym(module->library, CONVERT_TO_Q2X_SYMBOL));
    if (*convert_yv12 != nullptr && *convert_layout != nullptr) return true;
    std::fprintf(stderr, "%s does not export its conversions\n", path);
    return false;
}

size_t round_up(size_t value, size_t multiple) { return (value + multiple - 1) / multiple * multiple; }

// Every side of a comparison works on the same buffers: where a large picture happens to lie in
// memory moves its figures by more than the differences being measured. The buffers start on a page,
// as graphics buffers from the platform's allocator do.
struct page_buffer_t {
    std::unique_ptr<uint8_t, void (*)(void*)> bytes;
    size_t size;

    page_buffer_t(size_t n, uint8_t fill)
        : bytes(static_cast<uint8_t*>(std::aligned_alloc(4096, round_up(n, 4096))), std::free), size(n) {
        if (bytes == nullptr) std::abort();
        std::memset(data(), fill, size);
    }
    uint8_t* data() const { return bytes.get(); }
};

// A YV12 picture as the platform lays it out, and room for the semi-planar result.
struct yv12_picture_t {
    uint32_t w, h, chroma_stride, plane;
    page_buffer_t source, result;
    private_handle_t src_handle{}, dst_handle{};
    copybit_image_t image{};

    // Counting instructions needs no pattern in the picture (and filling it would dwarf what is counted).
    yv12_picture_t(uint32_t width, uint32_t height, bool patterned = true)
        : w(width), h(height), chroma_stride(static_cast<uint32_t>(round_up(width / 2, 16))),
          plane(height * chroma_stride / 2), source(memalloc_buffer_size(width, height, FORMAT_YV12), 0),
          result(source.size, 0) {
        for (size_t i = 0; patterned && i < source.size; ++i) source.data()[i] = static_cast<uint8_t>(i * 7);
        src_handle.base = source.data();
        src_handle.size = static_cast<uint32_t>(source.size);
        dst_handle.base = result.data();
        dst_handle.size = static_cast<uint32_t>(result.size);
        image = {w, h, FORMAT_YV12, source.data(), &src_handle, 0};
    }
    size_t output_bytes() const { return yv12_output_bytes(w, h, 0); }
};

// A semi-planar picture in the platform's layout (rows of 16-byte multiples), and room for it in
// the 2-D core's (rows of 32-byte multiples).
struct layout_picture_t {
    uint32_t w, h;
    page_buffer_t source, result;
    private_handle_t src_handle{}, dst_handle{};
    copybit_image_t rhs{};

    layout_picture_t(uint32_t width, uint32_t height)
        : w(width), h(height), source(round_up(width, 16) * height * 3 / 2, 3),
          result(round_up(width, 32) * height * 3 / 2, 0) {
        src_handle.base = source.data();
        src_handle.width = w;
        src_handle.size = static_cast<uint32_t>(source.size);
        dst_handle.base = result.data();
        dst_handle.size = static_cast<uint32_t>(result.size);
        rhs = {w, h, FORMAT_YCRCB_420_SP, result.data(), &dst_handle, 0};
    }
    size_t picture_bytes() const { return size_t{w} * h + size_t{w} * (h / 2); }
};

// libyuv's I420ToNV21 on the picture's planes: NV21 is the luma plane followed by Cr, Cb pairs, the
// semi-planar layout the module writes.
using i420_to_nv21_fn = int (*)(const uint8_t*, int, const uint8_t*, int, const uint8_t*, int, uint8_t*, int, uint8_t*,
                                int, int, int);
inline void libyuv_yv12(i420_to_nv21_fn i420_to_nv21, const yv12_picture_t& picture) {
    const int w = static_cast<int>(picture.w), h = static_cast<int>(picture.h);
    const uint8_t* y = picture.source.data();
    const uint8_t* cr = y + size_t{picture.w} * picture.h;
    const uint8_t* cb = cr + picture.plane;
    uint8_t* out = picture.result.data();
    const int stride = static_cast<int>(picture.chroma_stride);
    i420_to_nv21(y, w, cb, stride, cr, stride, out, w, out + size_t{picture.w} * picture.h, w, w, h);
}

// stretch on an open device with `rects` kept clip rectangles (10x10 squares, rows of ten), rotated by
// 90 degrees and scaled by two.
struct stretch_case_t {
    private_handle_t src_handle{}, dst_handle{};
    const copybit_image_t src{320, 240, 4, nullptr, &src_handle, 0};
    const copybit_image_t dst{640, 480, 4, nullptr, &dst_handle, 0};
    const blit_rect_t dst_rect{0, 0, 640, 480}, src_rect{0, 0, 320, 240};
    list_region_t region;

    explicit stretch_case_t(int rects) : region(squares(rects)) {}

    static std::vector<blit_rect_t> squares(int rects) {
        std::vector<blit_rect_t> list;
        for (int i = 0; i < rects; ++i) {
            const int32_t x = (i % 10) * 10, y = (i / 10) * 10;
            list.push_back({x, y, x + 10, y + 10});
        }
        return list;
    }

    int run(blit_device_t* device) {
        region.asked = 0;
        return device->stretch(device, &dst, &src, &dst_rect, &src_rect, &region.region);
    }
};

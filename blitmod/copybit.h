// Records of the copybit module that the platform's graphics stack fills and calls through.
#pragma once

#include <cstddef>
#include <cstdint>

#include <orvane/memalloc.h>

#include "hwmodule/hwmodule.h"

// The pixel formats it names (FORMAT_YV12, FORMAT_YCRCB_420_SP, ...) are the platform's: <orvane/memalloc.h>.

struct copybit_image_t {
    uint32_t w;
    uint32_t h;
    int32_t format;
    void* base;
    private_handle_t* handle;
    uint32_t row_pad;  // pixels at the end of each row that are not picture (YV12 sources only)
};

struct blit_rect_t {
    int32_t l;
    int32_t t;
    int32_t r;  // exclusive
    int32_t b;  // exclusive
};

struct clip_region_t {
    // Non-zero while it fills in one more rectangle; 0 once the region is exhausted.
    int32_t (*next)(const clip_region_t* region, blit_rect_t* rect);
};

// Drawing parameter names.
constexpr int32_t COPYBIT_ROTATION_DEG = 1;
constexpr int32_t COPYBIT_PLANE_ALPHA = 2;
constexpr int32_t COPYBIT_DITHER = 3;
constexpr int32_t COPYBIT_TRANSFORM = 4;
constexpr int32_t COPYBIT_BLUR = 5;
constexpr int32_t COPYBIT_PREMULTIPLIED = 6;

// Bits of the device's flags word; the low three are the transform.
constexpr uint32_t XFORM_MIRROR_H = 0x1;
constexpr uint32_t XFORM_MIRROR_V = 0x2;
constexpr uint32_t XFORM_ROT_90 = 0x4;
constexpr uint32_t XFORM_BITS = 0x7;
constexpr uint32_t FLAG_DITHER = 0x8;
constexpr uint32_t FLAG_BLUR = 0x10;
constexpr uint32_t FLAG_PREMULTIPLIED = 0x20000;

struct blit_device_t {
    device_header_t header;
    int32_t (*set_parameter)(blit_device_t* device, int32_t name, int32_t value);
    int32_t (*get)(blit_device_t* device, int32_t name);
    int32_t (*blit)(blit_device_t* device, const copybit_image_t* dst, const copybit_image_t* src,
                    const clip_region_t* region);
    int32_t (*stretch)(blit_device_t* device, const copybit_image_t* dst, const copybit_image_t* src,
                       const blit_rect_t* dst_rect, const blit_rect_t* src_rect, const clip_region_t* region);
    int32_t fd;
    uint8_t alpha;
    uint32_t flags;
};

static_assert(sizeof(blit_rect_t) == 16);
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(copybit_image_t) == 24);
static_assert(offsetof(copybit_image_t, format) == 8);
static_assert(offsetof(copybit_image_t, base) == 12);
static_assert(offsetof(copybit_image_t, handle) == 16);
static_assert(offsetof(copybit_image_t, row_pad) == 20);
static_assert(offsetof(blit_device_t, set_parameter) == 64);
static_assert(offsetof(blit_device_t, get) == 68);
static_assert(offsetof(blit_device_t, blit) == 72);
static_assert(offsetof(blit_device_t, stretch) == 76);
static_assert(offsetof(blit_device_t, fd) == 80);
#endif

// The three conversions the module exports: the platform's other graphics components call them, and
// stretch itself converts every YV12 source with the last one.
__attribute__((visibility("default"))) int convert_yuv_orvane_to_yuv_q2x(private_handle_t* hnd,
                                                                         const copybit_image_t* rhs);
__attribute__((visibility("default"))) int convert_yuv_q2x_to_yuv_orvane(private_handle_t* hnd,
                                                                         const copybit_image_t* rhs);
__attribute__((visibility("default"))) int convertYV12toYCrCb420SP(const copybit_image_t* src, private_handle_t* dst);

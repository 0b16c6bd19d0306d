// The frame-buffer driver's blit interface: a list of requests handed over with one ioctl.
#pragma once

#include <cstddef>
#include <cstdint>

// send_blit_requests hands this request a pointer to a whole fb_blit_req_list_t.
constexpr unsigned long FB_BLIT_IOCTL = 0x40046D02;  // _IOW('m', 2, uint32_t)
// send_region sends the list as soon as count reaches this, so a sent list holds 1 to 12 requests.
constexpr uint32_t BLIT_BATCH_MAX = 12;
// common_request puts this into every request's transparent_color.
constexpr uint32_t TRANSPARENT_COLOR_NONE = 0xFFFFFFFF;
// kernel_format returns this for any platform format missing from its table, and the request is
// still built with it.
constexpr uint32_t KERNEL_FORMAT_UNKNOWN = 0xFFFFFFFF;
// common_request ORs this into flags when the source handle has PRIVATE_HANDLE_FLAG_BLIT_HINT set.
constexpr uint32_t BLIT_FLAG_SOURCE_HINT = 0x1000000;

struct fb_blit_image_t {
    uint32_t width;
    uint32_t height;
    uint32_t format;
    uint32_t offset;
    uint32_t buffer_id;
};

struct fb_blit_rect_t {
    uint32_t x;
    uint32_t y;
    uint32_t w;
    uint32_t h;
};

struct fb_blit_req_t {
    fb_blit_image_t src;
    fb_blit_image_t dst;
    fb_blit_rect_t src_rect;
    fb_blit_rect_t dst_rect;
    uint32_t alpha;
    uint32_t transparent_color;
    uint32_t flags;
};

struct fb_blit_req_list_t {
    uint32_t count;
    fb_blit_req_t req[BLIT_BATCH_MAX];
};

// These checks pin the byte layout handed to the ioctl: every field is 32-bit with no padding, so
// a request is 21 words.
static_assert(sizeof(fb_blit_image_t) == 20);
static_assert(sizeof(fb_blit_rect_t) == 16);
static_assert(sizeof(fb_blit_req_t) == 84);
static_assert(offsetof(fb_blit_req_t, dst) == 20);
static_assert(offsetof(fb_blit_req_t, src_rect) == 40);
static_assert(offsetof(fb_blit_req_t, dst_rect) == 56);
static_assert(offsetof(fb_blit_req_t, alpha) == 72);
static_assert(offsetof(fb_blit_req_t, transparent_color) == 76);
static_assert(offsetof(fb_blit_req_t, flags) == 80);
// The requests follow count directly, at offset 4.
static_assert(offsetof(fb_blit_req_list_t, req) == 4);

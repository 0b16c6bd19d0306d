// Blit and stretch: clip rectangles become kernel blit requests, sent in batches of BLIT_BATCH_MAX.
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <orvane/log.h>

#include "blit_ops.h"
#include "fb_blit.h"

namespace {

constexpr uint32_t MAX_DIMENSION = 4096;
constexpr uint32_t YV12_CONVERSION_USAGE = 0x12000000;

struct format_entry_t {
    int32_t platform;
    uint32_t kernel;
};

constexpr format_entry_t FORMAT_TABLE[] = {
    {1, 9}, {2, 11}, {3, 4}, {4, 0}, {5, 10}, {0x10, 7}, {0x11, 2}, {0x109, 5}, {0x10A, 2}, {0x10B, 8},
};

uint32_t kernel_format(int32_t format) {
    for (const format_entry_t& entry : FORMAT_TABLE) {
        if (entry.platform == format) return entry.kernel;
    }
    return KERNEL_FORMAT_UNKNOWN;
}

// Formats the display controller cannot blend with a plane alpha below 255.
bool refuses_plane_alpha(int32_t format) { return format == 1 || format == 5 || format == 6 || format == 7; }

// `image` has a handle: stretch refuses images without one before any request is built.
fb_blit_image_t blit_image(const copybit_image_t& image) {
    fb_blit_image_t out;
    out.width = image.w;
    out.height = image.h;
    out.format = kernel_format(image.format);
    out.offset = image.handle->offset;
    out.buffer_id = image.handle->buffer_id;
    return out;
}

// What every request of one call carries: both images, the plane alpha, no transparent colour, the
// flags. Its two rectangles start zeroed: each clip rectangle places its own.
fb_blit_req_t common_request(const blit_device_t* device, const copybit_image_t& dst, const copybit_image_t& src) {
    fb_blit_req_t req{};
    req.src = blit_image(src);
    req.dst = blit_image(dst);
    req.alpha = device->alpha;
    req.transparent_color = TRANSPARENT_COLOR_NONE;
    req.flags = device->flags;
    if ((src.handle->flags & PRIVATE_HANDLE_FLAG_BLIT_HINT) != 0) req.flags |= BLIT_FLAG_SOURCE_HINT;
    return req;
}

// Scales an offset and a size from a destination span to a source span, each truncated on its own.
// Spans and products are 64-bit: the destination rectangle is not validated and may be far outside
// the image.
void scale_pair(int64_t* p, int64_t* q, int64_t num, int64_t den) {
    if (num == den) return;
    *p = *p * num / den;
    *q = *q * num / den;
}

void log_request(int index, const fb_blit_req_t& r) {
    __orvane_log_print(COPYBIT_LOG_DEBUG, COPYBIT_TAG,
                       "%d: src={w=%d, h=%d, f=%d, rect={%d,%d,%d,%d}}\n"
                       "    dst={w=%d, h=%d, f=%d, rect={%d,%d,%d,%d}}\n"
                       "    flags=%08lx",
                       index, r.src.width, r.src.height, r.src.format, r.src_rect.x, r.src_rect.y, r.src_rect.w,
                       r.src_rect.h, r.dst.width, r.dst.height, r.dst.format, r.dst_rect.x, r.dst_rect.y, r.dst_rect.w,
                       r.dst_rect.h, static_cast<unsigned long>(r.flags));
}

int32_t send_blit_requests(const blit_device_t* device, fb_blit_req_list_t* list) {
    errno = 0;
    const int result = ioctl(device->fd, FB_BLIT_IOCTL, list);
    if (result == 0) return 0;
    // A driver that fails without saying why must still never look like success.
    const int error = errno != 0 ? errno : EIO;
    if (result < 0) __orvane_log_print(COPYBIT_LOG_ERROR, COPYBIT_TAG, "copyBits failed (%s)", std::strerror(error));
    for (uint32_t i = 0; i < list->count; ++i) log_request(static_cast<int>(i), list->req[i]);
    return -error;
}

bool source_rect_is_valid(const blit_rect_t& sr, const copybit_image_t& s) {
    return sr.l >= 0 && static_cast<uint32_t>(sr.r) <= s.w && sr.t >= 0 && static_cast<uint32_t>(sr.b) <= s.h &&
           sr.r >= sr.l && sr.b >= sr.t;
}

bool sizes_are_valid(const copybit_image_t& s, const copybit_image_t& d) {
    return s.w <= MAX_DIMENSION && s.h <= MAX_DIMENSION && d.w <= MAX_DIMENSION && d.h <= MAX_DIMENSION;
}

struct geometry_t {
    const blit_rect_t& dr;
    const blit_rect_t& sr;
    int32_t dst_w;
    int32_t dst_h;
    uint32_t transform;
};

// Fills the two rectangles of one request for clip rectangle `cr`; false when the piece is empty.
bool place_piece(const geometry_t& g, blit_rect_t cr, fb_blit_req_t* req) {
    cr.l = std::max(cr.l, 0);
    cr.t = std::max(cr.t, 0);
    cr.r = std::min(cr.r, g.dst_w);
    cr.b = std::min(cr.b, g.dst_h);

    const int64_t left = std::max(g.dr.l, cr.l);
    const int64_t top = std::max(g.dr.t, cr.t);
    const int64_t right = std::min(g.dr.r, cr.r);
    const int64_t bottom = std::min(g.dr.b, cr.b);
    // Pieces outside the destination rectangle are dropped before any scaling, so an empty or
    // inverted destination rectangle never reaches a division.
    if (right <= left || bottom <= top) return false;

    const bool quarter_turn = (g.transform & XFORM_ROT_90) != 0;
    int64_t offset_x, offset_y, size_w, size_h, span_x, span_y;
    if (quarter_turn) {
        offset_x = top - g.dr.t;
        offset_y = int64_t{g.dr.r} - right;
        size_w = bottom - top;
        size_h = right - left;
        span_x = int64_t{g.dr.b} - g.dr.t;
        span_y = int64_t{g.dr.r} - g.dr.l;
    } else {
        offset_x = left - g.dr.l;
        offset_y = top - g.dr.t;
        size_w = right - left;
        size_h = bottom - top;
        span_x = int64_t{g.dr.r} - g.dr.l;
        span_y = int64_t{g.dr.b} - g.dr.t;
    }
    scale_pair(&offset_x, &size_w, int64_t{g.sr.r} - g.sr.l, span_x);
    scale_pair(&offset_y, &size_h, int64_t{g.sr.b} - g.sr.t, span_y);
    if (size_w == 0 || size_h == 0) return false;

    int64_t x = g.sr.l + offset_x;
    int64_t y = g.sr.t + offset_y;
    if ((g.transform & XFORM_MIRROR_V) != 0) {
        if (quarter_turn)
            x = int64_t{g.sr.l} + g.sr.r - x - size_w;
        else
            y = int64_t{g.sr.t} + g.sr.b - y - size_h;
    }
    if ((g.transform & XFORM_MIRROR_H) != 0) {
        if (quarter_turn)
            y = int64_t{g.sr.t} + g.sr.b - y - size_h;
        else
            x = int64_t{g.sr.l} + g.sr.r - x - size_w;
    }
    req->dst_rect = {static_cast<uint32_t>(left), static_cast<uint32_t>(top), static_cast<uint32_t>(right - left),
                     static_cast<uint32_t>(bottom - top)};
    req->src_rect = {static_cast<uint32_t>(x), static_cast<uint32_t>(y), static_cast<uint32_t>(size_w),
                     static_cast<uint32_t>(size_h)};
    return true;
}

int32_t send_region(const blit_device_t* device, const copybit_image_t& dst, const copybit_image_t& src,
                    const blit_rect_t& dr, const blit_rect_t& sr, const clip_region_t* region) {
    fb_blit_req_list_t list;
    list.count = 0;
    const fb_blit_req_t common = common_request(device, dst, src);
    const geometry_t geometry{dr, sr, static_cast<int32_t>(dst.w), static_cast<int32_t>(dst.h),
                              device->flags & XFORM_BITS};
    blit_rect_t clip;
    while (region->next(region, &clip)) {
        fb_blit_req_t* req = &list.req[list.count];
        *req = common;
        if (!place_piece(geometry, clip, req)) continue;
        if (++list.count == BLIT_BATCH_MAX) {
            const int32_t result = send_blit_requests(device, &list);
            if (result != 0) return result;
            list.count = 0;
        }
    }
    return list.count > 0 ? send_blit_requests(device, &list) : 0;
}

}  // namespace

int32_t stretch(blit_device_t* device, const copybit_image_t* dst, const copybit_image_t* src,
                const blit_rect_t* dst_rect, const blit_rect_t* src_rect, const clip_region_t* region) {
    if (device == nullptr || dst == nullptr || src == nullptr || dst_rect == nullptr || src_rect == nullptr ||
        region == nullptr || region->next == nullptr) {
        return -EINVAL;
    }
    if (device->alpha != 255 && refuses_plane_alpha(src->format)) return -EINVAL;
    if (!source_rect_is_valid(*src_rect, *src) || !sizes_are_valid(*src, *dst)) return -EINVAL;
    // Requests whose image records could not be filled in would reach the kernel with stale words.
    if (dst->handle == nullptr || (src->format != FORMAT_YV12 && src->handle == nullptr)) {
        __orvane_log_print(COPYBIT_LOG_ERROR, COPYBIT_TAG, "copybit: Invalid handle");
        return -EINVAL;
    }
    if (src->format != FORMAT_YV12) return send_region(device, *dst, *src, *dst_rect, *src_rect, region);

    private_handle_t* converted = nullptr;
    if (alloc_buffer(&converted, src->w, src->h, FORMAT_YV12, YV12_CONVERSION_USAGE) != 0) {
        // The misspelling is the message's own: log watchers match the text byte for byte.
        __orvane_log_print(COPYBIT_LOG_ERROR, COPYBIT_TAG,
                           "Error:unable to allocate memeory for yv12 software conversion");
        return -EINVAL;
    }
    int32_t result;
    if (convert_yv12_whole_rows(src, converted) != 0) {
        __orvane_log_print(COPYBIT_LOG_ERROR, COPYBIT_TAG, "Error copybit conversion from yv12 failed");
        result = -EINVAL;
    } else {
        // A private copy: the caller's descriptor must never point at the buffer freed below.
        copybit_image_t semi_planar = *src;
        semi_planar.format = FORMAT_YCRCB_420_SP;
        semi_planar.handle = converted;
        semi_planar.base = converted->base;
        result = send_region(device, *dst, semi_planar, *dst_rect, *src_rect, region);
    }
    free_buffer(converted);
    return result;
}

int32_t blit(blit_device_t* device, const copybit_image_t* dst, const copybit_image_t* src,
             const clip_region_t* region) {
    if (dst == nullptr || src == nullptr) return -EINVAL;
    const blit_rect_t dst_rect{0, 0, static_cast<int32_t>(dst->w), static_cast<int32_t>(dst->h)};
    const blit_rect_t src_rect{0, 0, static_cast<int32_t>(src->w), static_cast<int32_t>(src->h)};
    return stretch(device, dst, src, &dst_rect, &src_rect, region);
}

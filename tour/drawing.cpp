/*
 * Draws a test picture through a blit device's stretch and reports what happened. The source
 * buffer is filled as RGB or YV12, and the destination as plain or checkered. The stretch goes
 * through the drawing's clip rectangles, and then the requests that the simulated frame-buffer
 * driver logged are printed with their outcomes. The kernel's event log is cleared just before the
 * stretch, so only this drawing's requests appear. Both pictures are then written as PNG files and
 * may be shown inline, and both buffers are freed whatever the outcome.
 */
#include "drawing.h"

#include <algorithm>

#include "blitmod/fb_blit.h"
#include "blitmod/tests/blit_support.h"
#include "blitmod/tests/picture.h"
#include "picture_output.h"
#include "platform/memalloc/memalloc_control.h"
#include "platform/simkernel/simkernel.h"

namespace {

// Opaque squares of 8 pixels, alternating grey 150 and 230; for example, (0,0) is 150 and (8,0) is
// 230.
picture_t checkered(uint32_t w, uint32_t h) {
    picture_t picture(w, h);
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            const uint8_t v = ((x / 8 + y / 8) % 2) ? 230 : 150;
            picture.set(x, y, {v, v, v, 255});
        }
    }
    return picture;
}

uint8_t to_byte(int32_t value) { return static_cast<uint8_t>(std::clamp(value, 0, 255)); }

// The picture as YV12 (BT.601, studio range): luma, then Cr and Cb planes of rows align16(w / 2) long,
// each chroma sample from the top-left pixel of its 2x2 block.
void fill_yv12(const copybit_image_t& image, const picture_t& picture) {
    // The chroma stride is half the width rounded up to 16; for example, w 64 gives 32 and w 8
    // gives 16. Each chroma plane is h / 2 rows of that stride.
    const uint32_t w = image.w, h = image.h, stride = (w / 2 + 15) / 16 * 16;
    auto* y_plane = static_cast<uint8_t*>(image.handle->base);
    uint8_t* cr = y_plane + w * h;
    uint8_t* cb = cr + h * stride / 2;
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            const rgba_t p = picture.at(x, y);
            // Integer BT.601 luma: white 255,255,255 gives 16 + ((220 * 255 + 128) >> 8) = 16 +
            // 219 = 235.
            y_plane[y * w + x] = to_byte(16 + ((66 * p.r + 129 * p.g + 25 * p.b + 128) >> 8));
            // Only even x and y within w / 2 by h / 2 samples, so an odd last row or column writes
            // no chroma.
            if (x % 2 == 0 && y % 2 == 0 && x / 2 < w / 2 && y / 2 < h / 2) {
                cr[(y / 2) * stride + x / 2] = to_byte(128 + ((112 * p.r - 94 * p.g - 18 * p.b + 128) >> 8));
                cb[(y / 2) * stride + x / 2] = to_byte(128 + ((-38 * p.r - 74 * p.g + 112 * p.b + 128) >> 8));
            }
        }
    }
}

bool show_picture(FILE* out, const char* what, const std::string& path, const picture_t& picture,
                  bool inline_pictures) {
    // On a failed write, nothing is printed and false is returned.
    if (!write_png(path, picture)) return false;
    std::fprintf(out, "  %s: %s\n", what, path.c_str());
    if (inline_pictures) show_inline(out, picture, 32);
    return true;
}

}  // namespace

// When allocation fails, handle and base stay null, which callers check through handle.
copybit_image_t image_on_buffer(uint32_t w, uint32_t h, int32_t format) {
    copybit_image_t image{w, h, format, nullptr, nullptr, 0};
    if (alloc_buffer(&image.handle, w, h, format, 0) == 0) image.base = image.handle->base;
    return image;
}

// Lists are numbered from 1 in the kernel's order. Each request is rebuilt by copying its stored
// 32-bit words over an fb_blit_req_t, so their order follows that struct's layout.
void print_requests(FILE* out) {
    std::fprintf(out, "    %-5s %-26s %-26s %-6s %-10s %s\n", "list", "source rect {x,y,w,h}", "destination rect",
                 "alpha", "flags", "display controller");
    int list_number = 0;
    for (const simkernel::blit_list_t& list : simkernel::blit_lists()) {
        ++list_number;
        for (size_t i = 0; i < list.requests.size(); ++i) {
            fb_blit_req_t r;
            std::copy(list.requests[i].begin(), list.requests[i].end(), reinterpret_cast<uint32_t*>(&r));
            char src[32], dst[32];
            std::snprintf(src, sizeof(src), "{%u,%u,%u,%u}", r.src_rect.x, r.src_rect.y, r.src_rect.w, r.src_rect.h);
            std::snprintf(dst, sizeof(dst), "{%u,%u,%u,%u}", r.dst_rect.x, r.dst_rect.y, r.dst_rect.w, r.dst_rect.h);
            std::fprintf(out, "    %-5d %-26s %-26s %-6u 0x%08x %s\n", list_number, src, dst, r.alpha, r.flags,
                         list.outcomes[i].c_str());
        }
    }
}

int draw_and_show(FILE* out, blit_device_t* device, const drawing_t& d, const std::string& picture_dir,
                  bool inline_pictures) {
    // Made at source size and saved as the source PNG, whatever the buffer's format.
    const picture_t source = orientation_picture(d.src_w, d.src_h);
    copybit_image_t src = image_on_buffer(d.src_w, d.src_h, d.src_format);
    copybit_image_t dst = image_on_buffer(d.dst_w, d.dst_h, FORMAT_RGBA_8888);
    // Stays -1 unless the stretch runs; it is also set to -1 when a PNG cannot be written.
    int result = -1;
    if (src.handle != nullptr && dst.handle != nullptr) {
        if (d.src_format == FORMAT_YV12) {
            fill_yv12(src, source);
        } else {
            fill_image(src, source);
        }
        fill_image(dst, d.checkered_background ? checkered(d.dst_w, d.dst_h) : picture_t(d.dst_w, d.dst_h));
        const blit_rect_t src_rect{0, 0, static_cast<int32_t>(d.src_w), static_cast<int32_t>(d.src_h)};
        // Built from the clip list and kept alive through the stretch, which reads it.
        list_region_t region(d.clips);
        simkernel::clear_events();
        result = device->stretch(device, &dst, &src, &d.dst_rect, &src_rect, &region.region);
        std::fprintf(out, "  result %d; requests the frame-buffer driver received (and drew):\n", result);
        print_requests(out);
        const std::string prefix = picture_dir + "/" + d.name;
        // The || stops at the first failed write, so the destination PNG is skipped if the source
        // one fails.
        if (!show_picture(out, "source", prefix + "-source.png", source, inline_pictures) ||
            !show_picture(out, "destination", prefix + "-destination.png", picture_of(dst), inline_pictures)) {
            result = -1;
        }
    }
    // Each buffer is freed only if it was allocated, including when the other allocation failed.
    if (src.handle != nullptr) free_buffer(src.handle);
    if (dst.handle != nullptr) free_buffer(dst.handle);
    return result;
}

// The simulated display controller, a development stand-in for the phone's 2-D core.
//
// Pixel memory. Each image of a request is a live buffer of the graphics-memory allocator, found by the
// request's buffer id; the image starts (request offset - the buffer's own offset) bytes into it and
// must lie wholly inside it. Kernel format codes, as this controller reads them:
//   0   RGB 5-6-5, one little-endian 16-bit word a pixel, red in the top 5 bits
//   2   YCrCb 4:2:0 semi-planar, source only: height luma rows of width bytes, then height / 2 rows of
//       width / 2 Cr,Cb byte pairs, each row where its buffer lays it out (as the allocator reports:
//       16-aligned rows in a semi-planar buffer; in a YV12 buffer, which the copybit module converts
//       into, luma rows of its width and chroma rows packed); drawn to RGB with the BT.601 equations
//       (studio range)
//   9   RGBA 8888, bytes R, G, B, A
//   10  BGRA 8888, bytes B, G, R, A
//   11  RGBX 8888, bytes R, G, B and one unused (read as opaque, written as 255)
// RGB rows follow each other without padding. Any other code is not drawn.
//
// Sampling. Destination pixel (i, j) of the destination rectangle (dw x dh) takes the source pixel
// under its centre: after the transform below, source column floor((2c + 1) * sw / (2 * span)), and
// likewise for the row, where c counts destination pixels along the axis that runs along that source
// axis, and span is the destination rectangle's size on that axis (nearest neighbour, centre rule).
//
// Transform bits (the request's flags & 7), as the module places the pieces of a clip region: the
// source rectangle is turned first, then the result mirrored, both in destination terms.
//   0x4 quarter turn: the source's top edge lands on the destination's right edge (the source's
//       columns run down the destination, its rows from right to left);
//   0x1 mirror left-right;
//   0x2 mirror top-bottom.
// So rotation 90 is 0x4, 180 is 0x3 and 270 is 0x7. With these meanings the pieces the module makes of
// a region, each drawn on its own, tile into the picture one piece covering the destination draws.
//
// Blending. Plane alpha a (0-255) mixes every channel: out = (src * a + dst * (255 - a) + 127) / 255.
// The other flag bits and the transparent colour are accepted and have no effect here.
#include "display_controller.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>

#include "platform/memalloc/memalloc_control.h"

namespace simkernel {
namespace {

// Words of one request: source image, destination image, the two rectangles, alpha, colour, flags.
enum word_t : size_t {
    SRC_IMAGE = 0,
    DST_IMAGE = 5,
    SRC_RECT = 10,
    DST_RECT = 14,
    ALPHA = 18,
    FLAGS = 20,
};
enum image_word_t : size_t { WIDTH, HEIGHT, FORMAT, OFFSET, BUFFER_ID };

constexpr uint32_t ROT_90 = 0x4;
constexpr uint32_t MIRROR_H = 0x1;
constexpr uint32_t MIRROR_V = 0x2;

struct rgba_t {
    uint8_t r, g, b, a;
};

struct image_t {
    uint8_t* pixels;
    uint32_t width;
    uint32_t height;
    uint32_t format;
    // YCrCb (format 2): bytes from one luma row to the next, and from one chroma row to the next, as the
    // buffer lays them out; the chroma plane follows luma_stride x height bytes of luma.
    uint32_t luma_stride;
    uint32_t chroma_stride;
};

bool known_format(uint32_t format) { return format == 0 || format == 2 || (format >= 9 && format <= 11); }

// Bytes an image of a known format spans (64 bits: the words come from outside): for YCrCb, to the end
// of its last chroma pair (the last luma row ends before the chroma plane starts).
uint64_t image_bytes(const image_t& image) {
    const uint64_t width = image.width, height = image.height;
    if (image.format == 0) return width * height * 2;
    if (image.format != 2) return width * height * 4;
    const uint64_t luma = uint64_t{image.luma_stride} * height;
    if (height / 2 == 0) return height == 0 ? 0 : (height - 1) * image.luma_stride + width;
    return luma + (height / 2 - 1) * image.chroma_stride + (width / 2) * 2;
}

uint8_t clamp_byte(int32_t value) { return static_cast<uint8_t>(std::clamp(value, 0, 255)); }

rgba_t ycrcb_pixel(const image_t& image, uint32_t x, uint32_t y) {
    const int32_t luma = image.pixels[size_t{y} * image.luma_stride + x];
    int32_t cr = 128, cb = 128;
    const uint32_t pairs = image.width / 2, rows = image.height / 2;
    if (pairs > 0 && rows > 0) {
        const uint8_t* pair = image.pixels + size_t{image.luma_stride} * image.height +
                              size_t{std::min(y / 2, rows - 1)} * image.chroma_stride +
                              size_t{std::min(x / 2, pairs - 1)} * 2;
        cr = pair[0];
        cb = pair[1];
    }
    const int32_t c = luma - 16, d = cb - 128, e = cr - 128;
    return {clamp_byte((298 * c + 409 * e + 128) >> 8), clamp_byte((298 * c - 100 * d - 208 * e + 128) >> 8),
            clamp_byte((298 * c + 516 * d + 128) >> 8), 255};
}

rgba_t read_pixel(const image_t& image, uint32_t x, uint32_t y) {
    const size_t index = size_t{y} * image.width + x;
    switch (image.format) {
        case 0: {
            const uint32_t word = image.pixels[2 * index] | (image.pixels[2 * index + 1] << 8);
            const uint32_t r = word >> 11, g = (word >> 5) & 0x3F, b = word & 0x1F;
            return {static_cast<uint8_t>((r << 3) | (r >> 2)), static_cast<uint8_t>((g << 2) | (g >> 4)),
                    static_cast<uint8_t>((b << 3) | (b >> 2)), 255};
        }
        case 2: return ycrcb_pixel(image, x, y);
        case 10: {
            const uint8_t* p = image.pixels + 4 * index;
            return {p[2], p[1], p[0], p[3]};
        }
        default: {
            const uint8_t* p = image.pixels + 4 * index;
            return {p[0], p[1], p[2], image.format == 11 ? uint8_t{255} : p[3]};
        }
    }
}

void write_pixel(const image_t& image, uint32_t x, uint32_t y, rgba_t c) {
    const size_t index = size_t{y} * image.width + x;
    uint8_t* p = image.pixels + (image.format == 0 ? 2 : 4) * index;
    switch (image.format) {
        case 0: {
            const uint32_t word = ((c.r >> 3) << 11) | ((c.g >> 2) << 5) | (c.b >> 3);
            p[0] = static_cast<uint8_t>(word);
            p[1] = static_cast<uint8_t>(word >> 8);
            break;
        }
        case 10: p[0] = c.b, p[1] = c.g, p[2] = c.r, p[3] = c.a; break;
        default: p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = image.format == 11 ? uint8_t{255} : c.a; break;
    }
}

uint8_t mix(uint8_t src, uint8_t dst, uint32_t alpha) {
    return static_cast<uint8_t>((src * alpha + dst * (255 - alpha) + 127) / 255);
}

using find_buffer_fn = int (*)(uint32_t, memalloc_buffer_view_t*);

// The image a request names, or the reason it cannot be drawn.
std::string find_image(const uint32_t* words, const char* role, image_t* image) {
    char reason[96];
    const auto find = reinterpret_cast<find_buffer_fn>(dlsym(RTLD_DEFAULT, MEMALLOC_FIND_BUFFER_SYMBOL));
    memalloc_buffer_view_t buffer{};
    if (find == nullptr || find(words[BUFFER_ID], &buffer) == 0) {
        std::snprintf(reason, sizeof(reason), "%s buffer %u unknown", role, words[BUFFER_ID]);
        return reason;
    }
    if (!known_format(words[FORMAT])) {
        std::snprintf(reason, sizeof(reason), "%s format %u unknown", role, words[FORMAT]);
        return reason;
    }
    // A YCrCb picture's rows as its buffer lays them out; in a buffer of another kind, packed.
    const bool laid_out = buffer.luma_stride >= words[WIDTH] && buffer.luma_stride != 0;
    image_t found{nullptr,
                  words[WIDTH],
                  words[HEIGHT],
                  words[FORMAT],
                  laid_out ? buffer.luma_stride : words[WIDTH],
                  laid_out ? buffer.chroma_stride : words[WIDTH] / 2 * 2};
    if (words[OFFSET] < buffer.offset || uint64_t{words[OFFSET] - buffer.offset} + image_bytes(found) > buffer.size) {
        std::snprintf(reason, sizeof(reason), "%s image outside its buffer", role);
        return reason;
    }
    found.pixels = buffer.pixels + (words[OFFSET] - buffer.offset);
    *image = found;
    return "";
}

bool inside(const uint32_t* rect, const image_t& image) {
    return rect[2] != 0 && rect[3] != 0 && uint64_t{rect[0]} + rect[2] <= image.width &&
           uint64_t{rect[1]} + rect[3] <= image.height;
}

// floor((2c + 1) * size / (2 * span)): the pixel under the centre of the cth of `span` pixels.
uint32_t sample(uint32_t c, uint32_t size, uint32_t span) {
    return static_cast<uint32_t>((2 * uint64_t{c} + 1) * size / (2 * uint64_t{span}));
}

}  // namespace

std::string draw_blit_request(const uint32_t* words) {
    image_t src{}, dst{};
    std::string problem = find_image(words + SRC_IMAGE, "source", &src);
    if (problem.empty()) problem = find_image(words + DST_IMAGE, "destination", &dst);
    if (!problem.empty()) return problem;
    if (dst.format == 2) return "destination format 2 cannot be drawn into";
    const uint32_t* sr = words + SRC_RECT;
    const uint32_t* dr = words + DST_RECT;
    if (!inside(sr, src)) return "source rectangle outside the source image";
    if (!inside(dr, dst)) return "destination rectangle outside the destination image";

    const uint32_t flags = words[FLAGS];
    const uint32_t alpha = std::min<uint32_t>(words[ALPHA], 255);
    const uint32_t dw = dr[2], dh = dr[3];
    for (uint32_t j = 0; j < dh; ++j) {
        for (uint32_t i = 0; i < dw; ++i) {
            // Mirrors first, undoing them from the destination's side; then the quarter turn.
            const uint32_t mi = (flags & MIRROR_H) ? dw - 1 - i : i;
            const uint32_t mj = (flags & MIRROR_V) ? dh - 1 - j : j;
            uint32_t sx, sy;
            if (flags & ROT_90) {
                sx = sample(mj, sr[2], dh);
                sy = sample(dw - 1 - mi, sr[3], dw);
            } else {
                sx = sample(mi, sr[2], dw);
                sy = sample(mj, sr[3], dh);
            }
            const rgba_t s = read_pixel(src, sr[0] + sx, sr[1] + sy);
            const uint32_t x = dr[0] + i, y = dr[1] + j;
            const rgba_t d = alpha == 255 ? s : read_pixel(dst, x, y);
            write_pixel(dst, x, y,
                        {mix(s.r, d.r, alpha), mix(s.g, d.g, alpha), mix(s.b, d.b, alpha), mix(s.a, d.a, alpha)});
        }
    }
    return "drawn";
}

}  // namespace simkernel

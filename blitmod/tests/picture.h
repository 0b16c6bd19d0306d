// Pictures in RGBA 8888 (platform format 1, the controller's kernel format 9): what the picture tests
// and the tour put into graphics buffers and read back after the simulated display controller drew.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "blitmod/copybit.h"

constexpr int32_t FORMAT_RGBX_8888 = 2;  // the same bytes, the fourth unused

struct rgba_t {
    uint8_t r, g, b, a;
    bool operator==(const rgba_t& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
    bool operator!=(const rgba_t& o) const { return !(*this == o); }
};

struct picture_t {
    uint32_t w = 0, h = 0;
    std::vector<rgba_t> pixels;

    picture_t() = default;
    picture_t(uint32_t width, uint32_t height, rgba_t fill = {0, 0, 0, 255})
        : w(width), h(height), pixels(size_t{width} * height, fill) {}
    rgba_t at(uint32_t x, uint32_t y) const { return pixels[size_t{y} * w + x]; }
    void set(uint32_t x, uint32_t y, rgba_t c) { pixels[size_t{y} * w + x] = c; }
    bool operator==(const picture_t& o) const { return w == o.w && h == o.h && pixels == o.pixels; }
};

// The picture an RGBA 8888 image's buffer holds.
inline picture_t picture_of(const copybit_image_t& image) {
    picture_t picture(image.w, image.h);
    std::memcpy(picture.pixels.data(), image.handle->base, picture.pixels.size() * sizeof(rgba_t));
    return picture;
}

// Puts the picture into an RGBA 8888 image's buffer.
inline void fill_image(const copybit_image_t& image, const picture_t& picture) {
    std::memcpy(image.handle->base, picture.pixels.data(), picture.pixels.size() * sizeof(rgba_t));
}

// A picture that shows its orientation at a glance: a gradient from dark blue (top) to green (bottom)
// behind a large letter F, and four corner blocks in distinct colours (top left red, top right
// green, bottom left yellow, bottom right white).
inline picture_t orientation_picture(uint32_t w, uint32_t h) {
    picture_t picture(w, h);
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            picture.set(x, y,
                        {static_cast<uint8_t>(20 + 60 * x / w), static_cast<uint8_t>(40 + 160 * y / h),
                         static_cast<uint8_t>(200 - 80 * y / h), 255});
        }
    }
    // A large letter F in orange: no turn or mirror leaves it looking the same.
    const rgba_t orange{255, 140, 0, 255};
    const uint32_t left = w * 3 / 8, right = w * 5 / 8 + 1, top = h / 4, bottom = h * 3 / 4 + 1;
    const uint32_t stroke_w = std::max<uint32_t>(1, (right - left) / 4),
                   stroke_h = std::max<uint32_t>(1, (bottom - top) / 6);
    const uint32_t middle = top + (bottom - top) * 2 / 5;
    for (uint32_t y = top; y < bottom && y < h; ++y) {
        for (uint32_t x = left; x < right && x < w; ++x) {
            const bool stem = x < left + stroke_w;
            const bool top_bar = y < top + stroke_h;
            const bool middle_bar = y >= middle && y < middle + stroke_h && x < left + (right - left) * 3 / 4;
            if (stem || top_bar || middle_bar) picture.set(x, y, orange);
        }
    }
    const uint32_t block_w = std::max<uint32_t>(1, w / 6), block_h = std::max<uint32_t>(1, h / 6);
    const rgba_t corners[4] = {{230, 30, 30, 255}, {30, 200, 60, 255}, {240, 220, 40, 255}, {255, 255, 255, 255}};
    for (uint32_t y = 0; y < block_h; ++y) {
        for (uint32_t x = 0; x < block_w; ++x) {
            picture.set(x, y, corners[0]);
            picture.set(w - 1 - x, y, corners[1]);
            picture.set(x, h - 1 - y, corners[2]);
            picture.set(w - 1 - x, h - 1 - y, corners[3]);
        }
    }
    return picture;
}

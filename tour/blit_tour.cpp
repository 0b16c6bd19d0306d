// The copybit module on the simulated frame buffer, whose display controller draws what it is asked:
// five drawings of one picture (a plain stretch, a turn with a mirror, plane alpha, a clip region, a YV12
// source), each with the requests the driver received, its source and destination written as PNG files
// and, on a colour terminal, shown inline; then a small YV12 picture converted to YCrCb 4:2:0 semi-planar.
#include <dlfcn.h>

#include <algorithm>
#include <iterator>
#include <cstdio>
#include <string>
#include <vector>

#include "blitmod/copybit.h"
#include "blitmod/fb_blit.h"
#include "platform/loader/module_loader.h"
#include "platform/memalloc/memalloc_control.h"
#include "platform/simkernel/simkernel.h"
#include "blitmod/tests/blit_support.h"
#include "blitmod/tests/picture.h"
#include "picture_output.h"

namespace {

copybit_image_t image_on_buffer(uint32_t w, uint32_t h, int32_t format) {
    copybit_image_t image{w, h, format, nullptr, nullptr, 0};
    if (alloc_buffer(&image.handle, w, h, format, 0) == 0) image.base = image.handle->base;
    return image;
}

void print_requests() {
    std::printf("    %-5s %-26s %-26s %-6s %-10s %s\n", "list", "source rect {x,y,w,h}", "destination rect", "alpha",
                "flags", "display controller");
    int list_number = 0;
    for (const simkernel::blit_list_t& list : simkernel::blit_lists()) {
        ++list_number;
        for (const auto& words : list.requests) {
            fb_blit_req_t r;
            std::copy(words.begin(), words.end(), reinterpret_cast<uint32_t*>(&r));
            char src[32], dst[32];
            std::snprintf(src, sizeof(src), "{%u,%u,%u,%u}", r.src_rect.x, r.src_rect.y, r.src_rect.w, r.src_rect.h);
            std::snprintf(dst, sizeof(dst), "{%u,%u,%u,%u}", r.dst_rect.x, r.dst_rect.y, r.dst_rect.w, r.dst_rect.h);
            std::printf("    %-5d %-26s %-26s %-6u 0x%08x %s\n", list_number, src, dst, r.alpha, r.flags,
                        list.outcomes[static_cast<size_t>(&words - list.requests.data())].c_str());
        }
    }
}

void print_plane(const char* name, const uint8_t* bytes, size_t rows, size_t columns) {
    for (size_t row = 0; row < rows; ++row) {
        std::printf("    %-7s", row == 0 ? name : "");
        for (size_t c = 0; c < columns; ++c) std::printf(" %02x", bytes[row * columns + c]);
        std::printf("\n");
    }
}

// One drawing: a source picture stretched onto a destination through a clip region, with the device's
// transform and plane alpha.
struct scenario_t {
    const char* name;   // file names: NAME-source.png, NAME-destination.png
    const char* story;
    uint32_t transform;
    int32_t alpha;
    uint32_t src_w, src_h;
    int32_t src_format;  // RGBA 8888, RGBX 8888 (for plane alpha) or YV12
    uint32_t dst_w, dst_h;
    blit_rect_t dst_rect;
    std::vector<blit_rect_t> clips;
};

const scenario_t SCENARIOS[] = {
    {"stretch", "a plain stretch, 64x48 onto 128x96", 0, 255, 64, 48, FORMAT_RGBA_8888, 128, 96, {0, 0, 128, 96},
     {{0, 0, 128, 96}}},
    {"turn-mirror", "rotation 90 with a left-right mirror (transform 0x5), 64x48 onto 96x128", 0x5, 255, 64, 48,
     FORMAT_RGBA_8888, 96, 128, {0, 0, 96, 128}, {{0, 0, 96, 128}}},
    {"alpha", "plane alpha 128 over a checkered background, 64x48 onto the middle of 128x96", 0, 128, 64, 48,
     FORMAT_RGBX_8888, 128, 96, {16, 12, 112, 84}, {{0, 0, 128, 96}}},
    {"clip", "320x240 onto 480x640, rotation 90, plane alpha 200, a clip region of five rectangles\n"
             "  (gaps between them show the background; the last lies outside and sends nothing)",
     0x4, 200, 320, 240, FORMAT_RGBX_8888, 480, 640, {0, 0, 480, 640},
     {{0, 0, 230, 310}, {250, 0, 480, 310}, {0, 330, 480, 640}, {230, 100, 250, 200}, {500, 0, 600, 10}}},
    {"yv12", "a YV12 source, converted by the module, 64x48 onto 128x96", 0, 255, 64, 48, FORMAT_YV12, 128, 96,
     {0, 0, 128, 96}, {{0, 0, 128, 96}}},
};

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
    const uint32_t w = image.w, h = image.h, stride = (w / 2 + 15) / 16 * 16;
    auto* y_plane = static_cast<uint8_t*>(image.handle->base);
    uint8_t* cr = y_plane + w * h;
    uint8_t* cb = cr + h * stride / 2;
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            const rgba_t p = picture.at(x, y);
            y_plane[y * w + x] = to_byte(16 + ((66 * p.r + 129 * p.g + 25 * p.b + 128) >> 8));
            if (x % 2 == 0 && y % 2 == 0 && x / 2 < w / 2 && y / 2 < h / 2) {
                cr[(y / 2) * stride + x / 2] = to_byte(128 + ((112 * p.r - 94 * p.g - 18 * p.b + 128) >> 8));
                cb[(y / 2) * stride + x / 2] = to_byte(128 + ((-38 * p.r - 74 * p.g + 112 * p.b + 128) >> 8));
            }
        }
    }
}

bool show_picture(const char* what, const std::string& path, const picture_t& picture) {
    if (!write_png(path, picture)) return false;
    std::printf("  %s: %s\n", what, path.c_str());
    if (colour_terminal()) show_inline(picture, 32);
    return true;
}

int draw_scenario(blit_device_t* device, const scenario_t& s, const std::string& out_dir) {
    device->set_parameter(device, COPYBIT_TRANSFORM, static_cast<int32_t>(s.transform));
    device->set_parameter(device, COPYBIT_PLANE_ALPHA, s.alpha);
    const picture_t source = orientation_picture(s.src_w, s.src_h);
    copybit_image_t src = image_on_buffer(s.src_w, s.src_h, s.src_format);
    copybit_image_t dst = image_on_buffer(s.dst_w, s.dst_h, FORMAT_RGBA_8888);
    if (src.handle == nullptr || dst.handle == nullptr) return 1;
    if (s.src_format == FORMAT_YV12) {
        fill_yv12(src, source);
    } else {
        fill_image(src, source);
    }
    fill_image(dst, s.alpha == 255 ? picture_t(s.dst_w, s.dst_h, {0, 0, 0, 255}) : checkered(s.dst_w, s.dst_h));
    const blit_rect_t src_rect{0, 0, static_cast<int32_t>(s.src_w), static_cast<int32_t>(s.src_h)};
    list_region_t region(s.clips);

    std::printf("\n  %s\n", s.story);
    simkernel::clear_events();
    const int32_t result = device->stretch(device, &dst, &src, &s.dst_rect, &src_rect, &region.region);
    std::printf("  result %d; requests the frame-buffer driver received (and drew):\n", result);
    print_requests();
    const bool shown = show_picture("source", out_dir + "/" + s.name + "-source.png", source) &&
                       show_picture("destination", out_dir + "/" + s.name + "-destination.png", picture_of(dst));
    free_buffer(src.handle);
    free_buffer(dst.handle);
    return result == 0 && shown ? 0 : 1;
}

int yv12_chapter(yv12_conversion_fn convert) {
    constexpr uint32_t w = 8, h = 4;
    copybit_image_t src = image_on_buffer(w, h, FORMAT_YV12);
    private_handle_t* dst = nullptr;
    if (src.handle == nullptr || alloc_buffer(&dst, w, h, FORMAT_YV12, 0) != 0) return 1;
    auto* in = static_cast<uint8_t*>(src.handle->base);
    const uint32_t chroma_stride = 16;  // rows of a YV12 chroma plane are 16-byte aligned
    const uint32_t plane = h * chroma_stride / 2;
    for (uint32_t i = 0; i < w * h; ++i) in[i] = static_cast<uint8_t>(0x10 + i);
    for (uint32_t i = 0; i < plane; ++i) {
        in[w * h + i] = static_cast<uint8_t>(i % chroma_stride < w / 2 ? 0xC0 + i : 0x00);          // Cr
        in[w * h + plane + i] = static_cast<uint8_t>(i % chroma_stride < w / 2 ? 0xB0 + i : 0x00);  // Cb
    }
    std::printf("\n  YV12 8x4 -> YCrCb 4:2:0 semi-planar (chroma rows of 16 bytes, 4 of them picture)\n");
    print_plane("Y", in, h, w);
    print_plane("Cr", in + w * h, h / 2, chroma_stride);
    print_plane("Cb", in + w * h + plane, h / 2, chroma_stride);
    const int result = convert(&src, dst);
    std::printf("  result %d:\n", result);
    const auto* out = static_cast<const uint8_t*>(dst->base);
    print_plane("Y", out, h, w);
    print_plane("CrCb", out + w * h, h / 2, w);
    free_buffer(src.handle);
    free_buffer(dst);
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: blit_tour HW_DIR BOARD PICTURE_DIR\n");
        return 2;
    }
    simkernel::boot();
    loaded_module_t module{};
    // Found the way the platform finds it: by id and board in the installed hw folder.
    if (hw_module_find(argv[1], "copybit", argv[2], &module) != 0) {
        std::fprintf(stderr, "cannot load the copybit module: %s\n", hw_module_last_error());
        return 1;
    }
    std::printf("== Blit: module \"%s\" (%s), version %u.%u\n", module.info->id, module.info->name,
                module.info->version_major, module.info->version_minor);
    std::printf("  loaded as the platform finds it: %s/copybit.%s.so\n", argv[1], argv[2]);
    device_header_t* header = nullptr;
    if (hw_module_open_device(&module, "copybit", &header) != 0) return 1;
    auto* device = reinterpret_cast<blit_device_t*>(header);
    std::printf("  device opened on /dev/graphics/fb0 (frame buffer \"ovxfb\"): alpha %u, flags 0x%x\n",
                device->alpha, device->flags);

    int stretched = 0;
    for (const scenario_t& scenario : SCENARIOS) stretched |= draw_scenario(device, scenario, argv[3]);
    auto convert = reinterpret_cast<yv12_conversion_fn>(dlsym(module.library, CONVERT_YV12_SYMBOL));
    const int converted = convert ? yv12_chapter(convert) : 1;

    header->close(header);
    hw_module_unload(&module);
    simkernel::halt();
    return stretched == 0 && converted == 0 ? 0 : 1;
}

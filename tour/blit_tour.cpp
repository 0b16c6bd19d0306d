// The copybit module on the simulated frame buffer, whose display controller draws what it is asked:
// five drawings of one picture (a plain stretch, a turn with a mirror, plane alpha, a clip region, a YV12
// source), each with the requests the driver received, its source and destination written as PNG files
// and, on a colour terminal, shown inline; then a small YV12 picture converted to YCrCb 4:2:0 semi-planar.
#include <dlfcn.h>

#include <cstdio>
#include <string>
#include <vector>

#include "blitmod/copybit.h"
#include "blitmod/tests/blit_support.h"
#include "blitmod/tests/picture.h"
#include "drawing.h"
#include "picture_output.h"
#include "platform/loader/module_loader.h"
#include "platform/memalloc/memalloc_control.h"
#include "platform/simkernel/simkernel.h"

namespace {

void print_plane(const char* name, const uint8_t* bytes, size_t rows, size_t columns) {
    for (size_t row = 0; row < rows; ++row) {
        std::printf("    %-7s", row == 0 ? name : "");
        for (size_t c = 0; c < columns; ++c) std::printf(" %02x", bytes[row * columns + c]);
        std::printf("\n");
    }
}

// Each drawing with the device's transform and plane alpha, and what it shows.
struct scenario_t {
    const char* story;
    uint32_t transform;
    int32_t alpha;
    drawing_t drawing;
};

// clang-format off
const scenario_t SCENARIOS[] = {
    {"a plain stretch, 64x48 onto 128x96", 0, 255,
     {"stretch", 64, 48, FORMAT_RGBA_8888, 128, 96, {0, 0, 128, 96}, {{0, 0, 128, 96}}, false}},
    {"rotation 90 with a left-right mirror (transform 0x5), 64x48 onto 96x128", 0x5, 255,
     {"turn-mirror", 64, 48, FORMAT_RGBA_8888, 96, 128, {0, 0, 96, 128}, {{0, 0, 96, 128}}, false}},
    {"plane alpha 128 over a checkered background, 64x48 onto the middle of 128x96", 0, 128,
     {"alpha", 64, 48, FORMAT_RGBX_8888, 128, 96, {16, 12, 112, 84}, {{0, 0, 128, 96}}, true}},
    {"320x240 onto 480x640, rotation 90, plane alpha 200, a clip region of five rectangles\n"
     "  (gaps between them show the background; the last lies outside and sends nothing)",
     0x4, 200,
     {"clip", 320, 240, FORMAT_RGBX_8888, 480, 640, {0, 0, 480, 640},
      {{0, 0, 230, 310}, {250, 0, 480, 310}, {0, 330, 480, 640}, {230, 100, 250, 200}, {500, 0, 600, 10}}, true}},
    {"a YV12 source, converted by the module, 64x48 onto 128x96", 0, 255,
     {"yv12", 64, 48, FORMAT_YV12, 128, 96, {0, 0, 128, 96}, {{0, 0, 128, 96}}, false}},
};
// clang-format on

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
    std::printf("  device opened on /dev/graphics/fb0 (frame buffer \"ovxfb\"): alpha %u, flags 0x%x\n", device->alpha,
                device->flags);

    int stretched = 0;
    for (const scenario_t& scenario : SCENARIOS) {
        device->set_parameter(device, COPYBIT_TRANSFORM, static_cast<int32_t>(scenario.transform));
        device->set_parameter(device, COPYBIT_PLANE_ALPHA, scenario.alpha);
        std::printf("\n  %s\n", scenario.story);
        stretched |= draw_and_show(stdout, device, scenario.drawing, argv[3], colour_terminal()) != 0;
    }
    auto convert = reinterpret_cast<yv12_conversion_fn>(dlsym(module.library, CONVERT_YV12_SYMBOL));
    const int converted = convert ? yv12_chapter(convert) : 1;

    header->close(header);
    hw_module_unload(&module);
    simkernel::halt();
    return stretched == 0 && converted == 0 ? 0 : 1;
}

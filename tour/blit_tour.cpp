// The copybit module on the simulated frame buffer: a turned, blended stretch through a clip region,
// then a small YV12 picture converted to YCrCb 4:2:0 semi-planar.
#include <dlfcn.h>

#include <algorithm>
#include <iterator>
#include <cstdio>
#include <vector>

#include "blitmod/copybit.h"
#include "blitmod/fb_blit.h"
#include "platform/loader/module_loader.h"
#include "platform/memalloc/memalloc_control.h"
#include "platform/simkernel/simkernel.h"
#include "blitmod/tests/blit_support.h"

namespace {

copybit_image_t image_on_buffer(uint32_t w, uint32_t h, int32_t format) {
    copybit_image_t image{w, h, format, nullptr, nullptr, 0};
    if (alloc_buffer(&image.handle, w, h, format, 0) == 0) image.base = image.handle->base;
    return image;
}

void print_requests() {
    std::printf("    %-5s %-26s %-26s %-6s %-10s\n", "list", "source rect {x,y,w,h}", "destination rect", "alpha",
                "flags");
    int list_number = 0;
    for (const simkernel::blit_list_t& list : simkernel::blit_lists()) {
        ++list_number;
        for (const auto& words : list.requests) {
            fb_blit_req_t r;
            std::copy(words.begin(), words.end(), reinterpret_cast<uint32_t*>(&r));
            char src[32], dst[32];
            std::snprintf(src, sizeof(src), "{%u,%u,%u,%u}", r.src_rect.x, r.src_rect.y, r.src_rect.w, r.src_rect.h);
            std::snprintf(dst, sizeof(dst), "{%u,%u,%u,%u}", r.dst_rect.x, r.dst_rect.y, r.dst_rect.w, r.dst_rect.h);
            std::printf("    %-5d %-26s %-26s %-6u 0x%08x\n", list_number, src, dst, r.alpha, r.flags);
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

int stretch_chapter(blit_device_t* device) {
    device->set_parameter(device, COPYBIT_ROTATION_DEG, 90);
    device->set_parameter(device, COPYBIT_PLANE_ALPHA, 200);
    copybit_image_t src = image_on_buffer(320, 240, 4);
    copybit_image_t dst = image_on_buffer(480, 640, 4);
    const blit_rect_t dst_rect{0, 0, 480, 640};
    const blit_rect_t src_rect{0, 0, 320, 240};
    const blit_rect_t clips[] = {{0, 0, 240, 320}, {240, 0, 480, 320}, {0, 320, 480, 640}, {500, 0, 600, 10}};
    list_region_t region({std::begin(clips), std::end(clips)});

    std::printf("\n  stretch 320x240 -> 480x640, rotation 90, plane alpha 200, clip region of 4 rectangles\n");
    std::printf("  (the last one lies outside the destination and sends nothing)\n");
    const int32_t result = device->stretch(device, &dst, &src, &dst_rect, &src_rect, &region.region);
    std::printf("  result %d; requests the frame-buffer driver received:\n", result);
    print_requests();
    free_buffer(src.handle);
    free_buffer(dst.handle);
    return result;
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
    if (argc != 3) {
        std::fprintf(stderr, "usage: blit_tour HW_DIR BOARD\n");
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

    const int stretched = stretch_chapter(device);
    auto convert = reinterpret_cast<yv12_conversion_fn>(dlsym(module.library, CONVERT_YV12_SYMBOL));
    const int converted = convert ? yv12_chapter(convert) : 1;

    header->close(header);
    hw_module_unload(&module);
    simkernel::halt();
    return stretched == 0 && converted == 0 ? 0 : 1;
}

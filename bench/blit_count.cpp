// The blit module's hot work for counting guest instructions under qemu (bench/count_armhf.sh). Each
// piece of work runs once to warm up (lazy binding, first touch), then once between two calls of
// count_mark(), whose address the counting script looks for in qemu's trace of executed instructions;
// an empty pair of marks comes first, for the cost of the marks themselves. The list of what was
// measured goes to standard error, one line a measurement: the work, its size and the bytes it writes.
//   blit_count BLITMOD.so LIBYUV.so WORK SIZE [WORK SIZE]...
// WORK: yv12 (the module's YV12 conversion), yv12-memcpy (memcpy of the bytes it writes), yv12-libyuv
// (libyuv's I420ToNV21 on the same planes), layout (format 0x11 conversion), layout-memcpy, or stretch
// (SIZE is then the number of kept clip rectangles, the driver stubbed); SIZE is WxH otherwise.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "bench_workloads.h"
#include "platform/loader/module_loader.h"
#include "platform/simkernel/simkernel.h"

extern "C" __attribute__((noinline)) void count_mark() { asm volatile("" ::: "memory"); }

namespace {

loaded_module_t module;
yv12_conversion_fn convert_yv12 = nullptr;
layout_conversion_fn convert_layout = nullptr;
i420_to_nv21_fn i420_to_nv21 = nullptr;

void measure(const std::string& work, const char* size, size_t bytes, const std::function<void()>& step) {
    step();
    count_mark();
    step();
    count_mark();
    std::fprintf(stderr, "%s %s %zu\n", work.c_str(), size, bytes);
}

bool run(const std::string& work, const char* size) {
    uint32_t w = 0, h = 0;
    if (work == "stretch") {
        device_header_t* header = nullptr;
        if (hw_module_open_device(&module, "copybit", &header) != 0) return false;
        auto* device = reinterpret_cast<blit_device_t*>(header);
        device->set_parameter(device, COPYBIT_ROTATION_DEG, 90);
        stretch_case_t stretch(std::atoi(size));
        measure(work, size, 0, [&] { stretch.run(device); });
        header->close(header);
        return true;
    }
    if (std::sscanf(size, "%ux%u", &w, &h) != 2) return false;
    if (work == "yv12" || work == "yv12-memcpy" || work == "yv12-libyuv") {
        yv12_picture_t picture(w, h, false);
        if (work == "yv12") {
            measure(work, size, picture.output_bytes(), [&] { convert_yv12(&picture.image, &picture.dst_handle); });
        } else if (work == "yv12-memcpy") {
            measure(work, size, picture.output_bytes(),
                    [&] { std::memcpy(picture.result.data(), picture.source.data(), picture.output_bytes()); });
        } else {
            if (i420_to_nv21 == nullptr) return false;
            measure(work, size, picture.output_bytes(), [&] { libyuv_yv12(i420_to_nv21, picture); });
        }
        return true;
    }
    if (work == "layout" || work == "layout-memcpy") {
        layout_picture_t picture(w, h);
        if (work == "layout") {
            measure(work, size, picture.picture_bytes(), [&] { convert_layout(&picture.src_handle, &picture.rhs); });
        } else {
            measure(work, size, picture.picture_bytes(),
                    [&] { std::memcpy(picture.result.data(), picture.source.data(), picture.picture_bytes()); });
        }
        return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5 || argc % 2 != 1) {
        std::fprintf(stderr, "usage: blit_count BLITMOD.so LIBYUV.so WORK SIZE [WORK SIZE]...\n");
        return 2;
    }
    simkernel::boot();
    simkernel::set_blit_recording(false);
    if (!load_blit_module(argv[1], &module, &convert_yv12, &convert_layout)) return 1;
    if (void* libyuv = dlopen(argv[2], RTLD_NOW); libyuv != nullptr) {
        i420_to_nv21 = reinterpret_cast<i420_to_nv21_fn>(dlsym(libyuv, "I420ToNV21"));
    }

    measure("marks", "-", 0, [] {});
    for (int i = 3; i + 1 < argc; i += 2) {
        if (!run(argv[i], argv[i + 1])) {
            std::fprintf(stderr, "cannot measure %s %s\n", argv[i], argv[i + 1]);
            return 1;
        }
    }
    hw_module_unload(&module);
    simkernel::halt();
    return 0;
}

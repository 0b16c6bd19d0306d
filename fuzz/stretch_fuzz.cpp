// stretch over arbitrary image sizes, formats, rectangles, clip rectangles, transform bits, plane
// alpha and driver failures, loaded through the platform loader on the simulated kernel. Beyond not
// crashing, every request that reaches the kernel must describe positive sizes, a destination inside
// the destination image and rectangle, and a source inside the source rectangle; the lists must be
// full batches but for the last, and no more requests than clip rectangles.
#include <cstdlib>
#include <vector>

#include "blitmod/copybit.h"
#include "blitmod/fb_blit.h"
#include "fuzz_input.h"
#include "platform/loader/module_loader.h"
#include "platform/log/log_capture.h"
#include "platform/memalloc/memalloc_control.h"
#include "platform/simkernel/simkernel.h"
#include "blitmod/tests/blit_support.h"

namespace {

loaded_module_t module;
blit_device_t* device = nullptr;

const int32_t FORMATS[] = {1, 2, 3, 4, 5, 6, 7, 0x10, 0x11, 0x102, 0x109, 0x10A, 0x10B, 0, FORMAT_YV12};

blit_rect_t take_rect(fuzz_input_t& input) {
    // Mostly near the images, sometimes anywhere at all.
    if (input.take<uint8_t>() % 8 == 0) {
        return {input.take<int32_t>(), input.take<int32_t>(), input.take<int32_t>(), input.take<int32_t>()};
    }
    return {input.take<int16_t>() % 5000, input.take<int16_t>() % 5000, input.take<int16_t>() % 5000,
            input.take<int16_t>() % 5000};
}

void check(bool condition) {
    if (!condition) __builtin_trap();
}

bool inside(const fb_blit_rect_t& r, int64_t l, int64_t t, int64_t rr, int64_t b) {
    return r.w > 0 && r.h > 0 && int64_t{r.x} >= l && int64_t{r.y} >= t && int64_t{r.x} + r.w <= rr &&
           int64_t{r.y} + r.h <= b;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    simkernel::boot();
    orvane_log::start_capture();
    if (hw_module_load(BLITMOD_PATH, "copybit", &module) != 0) std::abort();
    device_header_t* header = nullptr;
    if (hw_module_open_device(&module, "copybit", &header) != 0) std::abort();
    device = reinterpret_cast<blit_device_t*>(header);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_input_t input(data, size);
    simkernel::clear_events();
    orvane_log::clear_captured();
    simkernel::fail_blit(static_cast<int>(input.take_upto(3)), 5);

    device->set_parameter(device, COPYBIT_TRANSFORM, input.take<uint8_t>());
    device->set_parameter(device, COPYBIT_PLANE_ALPHA, input.take<int16_t>());

    copybit_image_t dst{input.take_upto(4100), input.take_upto(4100), FORMATS[input.take_upto(13)], nullptr,
                        nullptr, 0};
    copybit_image_t src{input.take_upto(4100), input.take_upto(4100), FORMATS[input.take_upto(14)], nullptr,
                        nullptr, input.take_upto(300)};
    // The allocator's buffers stand behind the handles; YV12 sources are read, so theirs are real.
    private_handle_t dst_handle{}, src_handle{};
    dst_handle.buffer_id = 7;
    src_handle.buffer_id = 9;
    src_handle.flags = input.take<uint8_t>() & PRIVATE_HANDLE_FLAG_BLIT_HINT;
    dst.handle = (input.take<uint8_t>() % 16) ? &dst_handle : nullptr;
    private_handle_t* yv12 = nullptr;
    if (src.format == FORMAT_YV12 && size_t{src.w} * src.h <= (1u << 18) &&
        alloc_buffer(&yv12, src.w, src.h, FORMAT_YV12, 0) == 0) {
        src.handle = yv12;
    } else {
        if (src.format == FORMAT_YV12) src.format = 4;
        src.handle = (input.take<uint8_t>() % 16) ? &src_handle : nullptr;
    }
    const blit_rect_t dr = take_rect(input);
    const blit_rect_t sr = take_rect(input);
    list_region_t region({});
    for (uint32_t n = input.take_upto(40); n > 0; --n) region.rects.push_back(take_rect(input));

    const int32_t result = device->stretch(device, &dst, &src, &dr, &sr, &region.region);
    if (yv12 != nullptr) free_buffer(yv12);

    const auto lists = simkernel::blit_lists();
    size_t requests = 0;
    for (size_t i = 0; i < lists.size(); ++i) {
        check(lists[i].count >= 1 && lists[i].count <= BLIT_BATCH_MAX);
        check(i + 1 == lists.size() || lists[i].count == BLIT_BATCH_MAX);
        for (const auto& words : lists[i].requests) {
            fb_blit_req_t req;
            std::memcpy(&req, words.data(), sizeof(req));
            check(inside(req.dst_rect, 0, 0, dst.w, dst.h));
            check(inside(req.dst_rect, dr.l, dr.t, dr.r, dr.b));
            check(inside(req.src_rect, sr.l, sr.t, sr.r, sr.b));
            ++requests;
        }
    }
    check(requests <= region.asked);
    check(result == 0 || result == -22 || result == -5);
    check(result != 0 || requests == 0 || lists.back().count == ((requests - 1) % BLIT_BATCH_MAX) + 1);
    return 0;
}

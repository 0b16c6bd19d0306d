// stretch over arbitrary image sizes, formats, rectangles, clip rectangles, transform bits, plane
// alpha and driver failures, loaded through the platform loader on the simulated kernel. Beyond not
// crashing, every request that reaches the kernel must describe positive sizes, a destination inside
// the destination image and rectangle, and a source inside the source rectangle; the lists must be
// full batches but for the last, and no more requests than clip rectangles. The simulated display
// controller draws every accepted request on the allocator's buffers, which stand behind the images
// where they are small enough; and it is also fed lists of hostile requests directly (unknown buffers
// and formats, rectangles past their images, huge sizes). The sanitizer sees any byte it touches
// outside a buffer.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <initializer_list>
#include <vector>

#include "blitmod/copybit.h"
#include "blitmod/fb_blit.h"
#include "blitmod/tests/blit_support.h"
#include "fuzz_input.h"
#include "platform/loader/module_loader.h"
#include "platform/log/log_capture.h"
#include "platform/memalloc/memalloc_control.h"
#include "platform/simkernel/simkernel.h"

namespace {

loaded_module_t module;
blit_device_t* device = nullptr;

const int32_t FORMATS[] = {1, 2, 3, 4, 5, 6, 7, 0x10, 0x11, 0x102, 0x109, 0x10A, 0x10B, 0, FORMAT_YV12};
// A destination is never YV12.
const int32_t DESTINATION_FORMATS[] = {1, 2, 3, 4, 5, 6, 7, 0x10, 0x11, 0x102, 0x109, 0x10A, 0x10B, 0};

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

int framebuffer = -1;

// A word that is mostly one of the likely values, sometimes anything at all.
uint32_t pick(fuzz_input_t& input, std::initializer_list<uint32_t> likely) {
    const uint32_t choice = input.take_upto(static_cast<uint32_t>(likely.size()));
    return choice < likely.size() ? likely.begin()[choice] : input.take<uint32_t>();
}

// One list of hostile requests straight to the driver, between two small buffers of the allocator.
void feed_controller(fuzz_input_t& input) {
    private_handle_t* buffers[2] = {nullptr, nullptr};
    uint32_t sizes[2][2];
    for (int i = 0; i < 2; ++i) {
        sizes[i][0] = input.take_upto(64);
        sizes[i][1] = input.take_upto(64);
        if (alloc_buffer(&buffers[i], sizes[i][0], sizes[i][1], 1, 0) != 0) std::abort();
    }
    const uint32_t count = 1 + input.take_upto(BLIT_BATCH_MAX - 1);
    describe("%u requests straight to the driver, between buffers of %ux%u and %ux%u", count, sizes[0][0], sizes[0][1],
             sizes[1][0], sizes[1][1]);
    std::vector<uint32_t> list{count};
    for (uint32_t n = 0; n < count; ++n) {
        for (int side = 0; side < 2; ++side) {
            const private_handle_t* b = input.choose(buffers);
            const uint32_t w = b->width, h = b->height;
            list.push_back(pick(input, {w, w / 2, w + 1, 0x10000}));
            list.push_back(pick(input, {h, h / 2, h + 1, 0x10000}));
            list.push_back(pick(input, {0, 2, 9, 10, 11}));
            list.push_back(pick(input, {b->offset, b->offset - 4, b->offset + 4}));
            list.push_back(pick(input, {b->buffer_id, b->buffer_id + 1000}));
        }
        for (int word = 0; word < 8; ++word) list.push_back(pick(input, {0, 1, 2, 7, 31, 64}));
        list.push_back(pick(input, {255, 128, 0}));
        list.push_back(0xFFFFFFFF);
        list.push_back(input.take<uint32_t>());
    }
    const int result = ioctl(framebuffer, FB_BLIT_IOCTL, list.data());
    check(result == 0 || result == -1);
    for (const auto& recorded : simkernel::blit_lists()) check(recorded.outcomes.size() == recorded.count);
    for (private_handle_t* buffer : buffers) free_buffer(buffer);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    simkernel::boot();
    orvane_log::start_capture();
    if (hw_module_load(BLITMOD_PATH, "copybit", &module) != 0) std::abort();
    device_header_t* header = nullptr;
    if (hw_module_open_device(&module, "copybit", &header) != 0) std::abort();
    device = reinterpret_cast<blit_device_t*>(header);
    framebuffer = open(simkernel::FRAMEBUFFER_PATH, O_RDWR);
    if (framebuffer < 0) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_input_t input(data, size);
    simkernel::clear_events();
    orvane_log::clear_captured();
    const uint32_t failing_list = input.take_upto(3);
    simkernel::fail_blit(static_cast<int>(failing_list), 5);
    if (failing_list != 0) describe("list %u fails", failing_list);
    if (input.take<uint8_t>() % 8 == 0) {
        feed_controller(input);
        return 0;
    }

    device->set_parameter(device, COPYBIT_TRANSFORM, input.take<uint8_t>());
    device->set_parameter(device, COPYBIT_PLANE_ALPHA, input.take<int16_t>());

    copybit_image_t dst{
        input.take_upto(4100), input.take_upto(4100), input.choose(DESTINATION_FORMATS), nullptr, nullptr, 0};
    copybit_image_t src{input.take_upto(4100), input.take_upto(4100), input.choose(FORMATS), nullptr, nullptr,
                        input.take_upto(300)};
    // Small images stand on the allocator's buffers, so that the controller draws them; larger ones on
    // handles of buffers that do not exist.
    private_handle_t dst_handle{}, src_handle{};
    dst_handle.buffer_id = 7;
    src_handle.buffer_id = 9;
    const uint32_t hint = input.take<uint8_t>() & PRIVATE_HANDLE_FLAG_BLIT_HINT;
    src_handle.flags = hint;
    std::vector<private_handle_t*> buffers;
    const auto stand = [&](copybit_image_t& image, private_handle_t* fake, bool with_handle) {
        private_handle_t* real = nullptr;
        if (!with_handle) {
            image.handle = nullptr;
        } else if (size_t{image.w} * image.h <= (1u << 16) &&
                   alloc_buffer(&real, image.w, image.h, image.format, 0) == 0) {
            buffers.push_back(real);
            real->flags = fake->flags;
            image.handle = real;
        } else {
            if (image.format == FORMAT_YV12) image.format = 4;
            image.handle = fake;
        }
    };
    stand(dst, &dst_handle, input.take<uint8_t>() % 16 != 0);
    stand(src, &src_handle, input.take<uint8_t>() % 16 != 0);
    const blit_rect_t dr = take_rect(input);
    const blit_rect_t sr = take_rect(input);
    list_region_t region({});
    for (uint32_t n = input.take_upto(40); n > 0; --n) region.rects.push_back(take_rect(input));
    describe(
        "stretch %ux%u format 0x%x%s from %ux%u format 0x%x%s, row_pad %u, rectangles {%d,%d,%d,%d} from "
        "{%d,%d,%d,%d}, %zu clip rectangles, transform %u, alpha %d",
        dst.w, dst.h, static_cast<unsigned>(dst.format), dst.handle == nullptr ? " without a handle" : "", src.w, src.h,
        static_cast<unsigned>(src.format), src.handle == nullptr ? " without a handle" : "", src.row_pad, dr.l, dr.t,
        dr.r, dr.b, sr.l, sr.t, sr.r, sr.b, region.rects.size(), device->flags & 7, device->alpha);

    const int32_t result = device->stretch(device, &dst, &src, &dr, &sr, &region.region);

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
    for (private_handle_t* buffer : buffers) free_buffer(buffer);
    return 0;
}

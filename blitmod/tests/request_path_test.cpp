// The request path of stretch, counted rather than timed: kernel calls per kept rectangle, and heap
// allocations (none) while a region is turned into requests. The allocator is counted by taking over
// malloc and friends in this test program.
#include <atomic>
#include <cstdlib>

#include "blit_fixture.h"

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* pointer, size_t size);
void __libc_free(void* pointer);
}

namespace {
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};
}  // namespace

extern "C" {
void* malloc(size_t size) {
    if (counting) ++allocations;
    return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) {
    if (counting) ++allocations;
    return __libc_calloc(count, size);
}
void* realloc(void* pointer, size_t size) {
    if (counting) ++allocations;
    return __libc_realloc(pointer, size);
}
void free(void* pointer) { __libc_free(pointer); }
}

namespace {

class RequestPathTest : public BlitTest, public ::testing::WithParamInterface<int> {};

TEST_P(RequestPathTest, OneKernelCallPerTwelveKeptRectanglesAndNoHeap) {
    const int rects = GetParam();
    image_t dst(640, 480, 4);
    image_t src(320, 240, 4);
    std::vector<blit_rect_t> clips;
    for (int i = 0; i < rects; ++i)
        clips.push_back({(i % 10) * 10, (i / 10) * 10, (i % 10) * 10 + 10, (i / 10) * 10 + 10});
    list_region_t region(clips);
    blit_device_t* d = device();
    d->set_parameter(d, COPYBIT_ROTATION_DEG, 270);
    simkernel::set_blit_recording(false);
    const blit_rect_t dst_rect{0, 0, 640, 480};
    const blit_rect_t src_rect{0, 0, 320, 240};

    counting = true;
    const int32_t result = d->stretch(d, &dst.desc, &src.desc, &dst_rect, &src_rect, &region.region);
    counting = false;

    EXPECT_EQ(result, 0);
    EXPECT_EQ(allocations.load(), 0);
    EXPECT_EQ(simkernel::blit_list_count(), (rects + 11) / 12);
}

INSTANTIATE_TEST_SUITE_P(Regions, RequestPathTest, ::testing::Values(1, 11, 12, 13, 24, 25, 100));

}  // namespace

// Every allocation the blit module makes, or has its allocator make, failed once in turn: each call
// returns its normal result or a negative errno, hands out no device on failure, and leaves neither a
// heap block nor a graphics buffer behind.
#include "blit_fixture.h"
#include "platform/testsupport/alloc_sweep.h"

namespace {

class BlitAllocationTest : public BlitTest {
protected:
    void SetUp() override {
        BlitTest::SetUp();
        alloc_fault::count_only_from({module_.info, reinterpret_cast<const void*>(&alloc_buffer)});
    }
    void TearDown() override {
        alloc_fault::count_only_from({});
        BlitTest::TearDown();
    }
};

TEST_F(BlitAllocationTest, OpenSurvivesEachFailedAllocation) {
    const uint64_t allocations = sweep_allocations([&](uint64_t failing) {
        const int descriptors_before = simkernel::open_descriptors();
        open_and_close_once(module_, "copybit", failing);
        EXPECT_EQ(simkernel::open_descriptors(), descriptors_before);
    });
    EXPECT_GE(allocations, 1u);
}

TEST_F(BlitAllocationTest, Yv12StretchSurvivesEachFailedAllocation) {
    image_t dst(64, 32, 4);
    image_t src(64, 32, FORMAT_YV12);
    blit_device_t* d = device();
    const uint64_t allocations = sweep_allocations([&](uint64_t failing) {
        const int64_t live_before = alloc_fault::live_blocks();
        const int buffers_before = memalloc_live_buffers();
        list_region_t region({{0, 0, 32, 32}, {32, 0, 64, 32}});
        const blit_rect_t rect{0, 0, 64, 32};
        const int result = d->stretch(d, &dst.desc, &src.desc, &rect, &rect, &region.region);
        if (failing == 0) {
            EXPECT_EQ(result, 0);
        } else {
            EXPECT_LT(result, 0);
            EXPECT_GT(result, -4096);
        }
        EXPECT_EQ(alloc_fault::live_blocks(), live_before);
        EXPECT_EQ(memalloc_live_buffers(), buffers_before);
    });
    EXPECT_GE(allocations, 1u) << "the converted source is a buffer of the allocator";
}

}  // namespace

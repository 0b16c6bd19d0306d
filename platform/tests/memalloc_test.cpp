// The allocator stand-in gives each format it knows the bytes the phone's allocator would, and refuses a
// format it does not know as the phone's does: a buffer sized by guess would hide an over-read.
#include <gtest/gtest.h>

#include <cerrno>

#include "platform/memalloc/memalloc_control.h"

namespace {

struct allocation_case_t {
    const char* name;
    uint32_t w, h;
    int32_t format;
    int result;
    uint32_t size;
};

void PrintTo(const allocation_case_t& c, std::ostream* os) { *os << c.name; }

class AllocationTest : public ::testing::TestWithParam<allocation_case_t> {};

TEST_P(AllocationTest, SizesWhatItKnowsAndRefusesTheRest) {
    const allocation_case_t& c = GetParam();
    private_handle_t* handle = nullptr;
    ASSERT_EQ(alloc_buffer(&handle, c.w, c.h, c.format, 0), c.result);
    if (c.result != 0) {
        EXPECT_EQ(handle, nullptr);
        if (c.result == -EINVAL) {
            EXPECT_EQ(memalloc_buffer_size(c.w, c.h, c.format), 0u);
        }
        return;
    }
    EXPECT_EQ(handle->size, c.size);
    EXPECT_EQ(memalloc_buffer_size(c.w, c.h, c.format), c.size);
    EXPECT_EQ(handle->width, c.w);
    EXPECT_EQ(handle->height, c.h);
    EXPECT_EQ(free_buffer(handle), 0);
}

// clang-format off: one case a line
INSTANTIATE_TEST_SUITE_P(
    Formats, AllocationTest,
    ::testing::Values(allocation_case_t{"rgba_8888", 10, 3, 1, 0, 120}, allocation_case_t{"rgb_888", 10, 3, 3, 0, 90},
                      allocation_case_t{"rgb_565", 10, 3, 4, 0, 60},
                      allocation_case_t{"ycbcr_422_sp_rows_of_16", 10, 3, 0x10, 0, 96},
                      allocation_case_t{"ycrcb_420_sp_odd_height", 10, 3, 0x11, 0, 16 * 3 + 16 * 2},
                      allocation_case_t{"tiled_chroma_at_2048", 64, 48, 0x102, 0, 4096 + 64 * 24},
                      allocation_case_t{"yv12_planes_as_converted", 100, 50, 0x32315659, 0, 5000 + 2 * 1600},
                      allocation_case_t{"unknown_format", 8, 8, 0, -EINVAL, 0},
                      allocation_case_t{"unknown_yuv_format", 8, 8, 0x103, -EINVAL, 0},
                      allocation_case_t{"past_the_handle_size_word", 65536, 65536, 1, -ENOMEM, 0}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

}  // namespace

// Text built a piece at a time, as the service tool builds a reply's display text one code point at a
// time: the block grows by doubling, so a long text costs a handful of allocations, not one a piece.
#include <gtest/gtest.h>

#include <orvane/utils.h>

#include "platform/testsupport/alloc_fault.h"

namespace {

TEST(StringGrowthTest, AppendingOneByteAtATimeAllocatesLogarithmicallyOften) {
    constexpr size_t BYTES = 100000;
    // Only the utility library's own allocations count: the test's own come from elsewhere.
    alloc_fault::count_only_from({reinterpret_cast<const void*>(&orvane::setOutOfMemoryHandler)});
    uint64_t allocations = 0;
    {
        orvane::String8 text;
        for (size_t i = 0; i < BYTES; ++i) {
            const char byte = static_cast<char>('a' + i % 26);
            text.append(&byte, 1);
        }
        allocations = alloc_fault::counted();
        ASSERT_EQ(text.size(), BYTES);
        for (size_t i = 0; i < BYTES; i += 9973) EXPECT_EQ(text.string()[i], static_cast<char>('a' + i % 26));
        EXPECT_EQ(text.string()[BYTES], '\0');
        // Appending the string's own text, from a block that then moves.
        text.append(text.string() + 1, 3);
        EXPECT_EQ(std::string(text.string() + BYTES, 3), "bcd");
    }
    EXPECT_LE(allocations, 40u);
    EXPECT_EQ(alloc_fault::live_blocks(), 0);
}

}  // namespace

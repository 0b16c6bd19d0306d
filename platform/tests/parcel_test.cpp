// The IPC library's parcels as the wire sees them: the words each item writes, and readers that give an
// empty value, never a wrapped length, for a short or hostile parcel, on every ABI.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include <orvane/binder.h>
#include <orvane/parcel.h>

#include "platform/testsupport/test_table.h"

namespace {

std::vector<uint32_t> words_of(const orvane::Parcel& parcel) {
    std::vector<uint32_t> words(parcel.dataSize() / 4);
    for (size_t i = 0; i < words.size(); ++i) {
        const uint8_t* at = parcel.data() + 4 * i;
        words[i] = at[0] | (at[1] << 8) | (at[2] << 16) | (uint32_t{at[3]} << 24);
    }
    return words;
}

void fill(orvane::Parcel* parcel, const std::vector<uint32_t>& words) {
    for (uint32_t word : words) parcel->writeInt32(static_cast<int32_t>(word));
    parcel->setDataPosition(0);
}

TEST(ParcelTest, ItemsAreWholeLittleEndianWords) {
    orvane::Parcel parcel;
    parcel.writeInt32(-2);
    parcel.writeString16(orvane::String16("abc"));
    parcel.writeInterfaceToken(orvane::String16("i.X"));
    parcel.writeStrongBinder(nullptr);
    EXPECT_EQ(words_of(parcel), (std::vector<uint32_t>{0xFFFFFFFE,                      // int32
                                                       3, 0x00620061, 0x00000063,       // "abc" and its 0 unit
                                                       0, 3, 0x002E0069, 0x00000058,    // policy, "i.X"
                                                       orvane::BINDER_TYPE_NULL, 0}));  // null binder
}

TEST(ParcelTest, StringsReadBackAsWritten) {
    orvane::Parcel parcel;
    parcel.writeString16(orvane::String16("r\xc3\xa9sum\xc3\xa9"));
    parcel.writeString16(orvane::String16(""));
    parcel.setDataPosition(0);
    EXPECT_TRUE(parcel.readString16() == orvane::String16("r\xc3\xa9sum\xc3\xa9"));
    EXPECT_EQ(parcel.readString16().size(), 0u);
    EXPECT_EQ(parcel.dataPosition(), parcel.dataSize());
}

struct hostile_string_t : test_table::story_t {
    std::vector<uint32_t> words;
};

class HostileStringTest : public ::testing::TestWithParam<hostile_string_t> {};

// A length the parcel cannot hold reads as an empty string and leaves the reader at the end; a length
// near 2^31 must not wrap the check where size_t has 32 bits.
TEST_P(HostileStringTest, ReadsAsEmptyAtTheEnd) {
    orvane::Parcel parcel;
    fill(&parcel, GetParam().words);
    EXPECT_EQ(parcel.readString16().size(), 0u);
    EXPECT_EQ(parcel.readInt32(), 0);
    EXPECT_EQ(parcel.dataPosition(), parcel.dataSize());
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Lengths, HostileStringTest,
    ::testing::Values(hostile_string_t{"one unit past the data", {2, 0x00620061}},
                      hostile_string_t{"length 2^31 - 1", {0x7FFFFFFF, 0x00620061}},
                      hostile_string_t{"length 2^31 - 2, whose byte count wraps 32 bits", {0x7FFFFFFE, 0}},
                      hostile_string_t{"no length word at all", {}}));
// clang-format on

}  // namespace

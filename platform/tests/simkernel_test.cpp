// The simulated kernel as a module meets it: system calls on the LED class files and the frame buffer,
// made from this process, reach the simulated tree, are recorded in order and fail where a fault is set;
// the display controller draws the requests of accepted blit lists on the allocator's buffers.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fb.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/memalloc/memalloc_control.h"
#include "platform/simkernel/simkernel.h"
#include "platform/testsupport/test_table.h"

namespace {

// Tests reach this brightness file through ordinary open and write calls, which land in the
// simulated tree rather than on a real device.
constexpr const char* AMBER = "/sys/class/leds/amber/brightness";

class SimkernelTest : public ::testing::Test {
protected:
    // Each test boots a fresh simulated kernel and halts it afterwards, so the files, faults,
    // event log and blit records a test checks hold only its own calls; counts such as the six
    // events below depend on this.
    void SetUp() override { simkernel::boot(); }
    void TearDown() override { simkernel::halt(); }

    // open, write, close as a module does; the result of the write (or of the open, if it failed).
    static ssize_t write_file(const char* path, const std::string& text) {
        // A failed open returns -1 without writing; otherwise the result is write's, and the
        // descriptor is always closed so open_descriptors can return to 0.
        const int fd = open(path, O_RDWR);
        if (fd < 0) return -1;
        const ssize_t written = write(fd, text.data(), text.size());
        close(fd);
        return written;
    }
};

TEST_F(SimkernelTest, LedFilesStartAtZeroAndKeepOnlyTheLastWrite) {
    for (const char* path : simkernel::LED_PATHS) EXPECT_EQ(simkernel::file_content(path), "0\n") << path;
    EXPECT_EQ(write_file(AMBER, "255\n"), 4);
    EXPECT_EQ(write_file(AMBER, "7\n"), 2);
    EXPECT_EQ(simkernel::file_content(AMBER), "7\n");
    // The write log keeps the path and the text written without its newline, one entry per write,
    // in order.
    EXPECT_EQ(simkernel::writes(), (std::vector<std::string>{std::string(AMBER) + "=255", std::string(AMBER) + "=7"}));
    const auto events = simkernel::events();
    // Two rounds of open, write and close give six events; the first close is the third event.
    ASSERT_EQ(events.size(), 6u);
    EXPECT_EQ(events[0].kind, simkernel::event_kind::open);
    EXPECT_EQ(events[0].path, AMBER);
    EXPECT_EQ(events[2].kind, simkernel::event_kind::close);
    EXPECT_EQ(simkernel::open_descriptors(), 0);
}

TEST_F(SimkernelTest, FaultsFailTheCallsTheyName) {
    // errno is zeroed before the call so the check shows that the failing open set EACCES itself.
    simkernel::fail_open(AMBER, EACCES);
    errno = 0;
    EXPECT_EQ(open(AMBER, O_RDWR), -1);
    EXPECT_EQ(errno, EACCES);

    const char* green = "/sys/class/leds/green/brightness";
    // With a count of 1 the first write to green goes through and returns 2; the second fails with
    // ENOSPC and leaves the file holding "1\n".
    simkernel::fail_write(green, ENOSPC, 1);
    EXPECT_EQ(write_file(green, "1\n"), 2);
    errno = 0;
    EXPECT_EQ(write_file(green, "2\n"), -1);
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_EQ(simkernel::file_content(green), "1\n");

    // A removed file reads back as "<missing>" and can no longer be opened.
    simkernel::remove_file(green);
    EXPECT_EQ(simkernel::file_content(green), "<missing>");
    EXPECT_EQ(open(green, O_RDWR), -1);
}

TEST_F(SimkernelTest, FrameBufferIdentifiesItselfAndRecordsBlitLists) {
    const int fd = open(simkernel::FRAMEBUFFER_PATH, O_RDWR);
    ASSERT_GE(fd, 0);
    fb_fix_screeninfo info{};
    ASSERT_EQ(ioctl(fd, simkernel::FB_FIXED_INFO_REQUEST, &info), 0);
    EXPECT_STREQ(info.id, "ovxfb");

    // A list is its count, then 21 words a request.
    std::vector<uint32_t> list(1 + 2 * 21);
    // The count is 2 and the 42 request words are numbered 1 to 42, so the second request holds
    // words 22 to 42, which the checks on lists[0] below confirm.
    list[0] = 2;
    for (size_t i = 1; i < list.size(); ++i) list[i] = static_cast<uint32_t>(i);
    // fail_blit counts lists from 1: the first list goes through and the second fails with EIO.
    simkernel::fail_blit(2, EIO);
    EXPECT_EQ(ioctl(fd, simkernel::FB_BLIT_REQUEST, list.data()), 0);
    errno = 0;
    EXPECT_EQ(ioctl(fd, simkernel::FB_BLIT_REQUEST, list.data()), -1);
    EXPECT_EQ(errno, EIO);
    close(fd);

    const auto lists = simkernel::blit_lists();
    // The failed list is still recorded, so there are two lists and blit_list_count is 2.
    ASSERT_EQ(lists.size(), 2u);
    EXPECT_EQ(lists[0].count, 2u);
    ASSERT_EQ(lists[0].requests.size(), 2u);
    EXPECT_EQ(lists[0].requests[1].front(), 22u);
    EXPECT_EQ(lists[0].requests[1].back(), 42u);
    EXPECT_EQ(simkernel::blit_list_count(), 2);
}

}  // namespace

namespace {

// The display controller behind the frame buffer, fed single requests on the allocator's buffers.
struct request_t {
    uint32_t src[5];  // width, height, format, offset, buffer id
    uint32_t dst[5];
    uint32_t src_rect[4];  // x, y, w, h
    uint32_t dst_rect[4];
    // copy() sets only the first four members, so these defaults give full alpha, a transparent
    // key of 0xFFFFFFFF and no flags.
    uint32_t alpha = 255, transparent = 0xFFFFFFFF, flags = 0;
};
// send() copies the struct straight after the count word, so it must be exactly the 21 words of
// one request.
static_assert(sizeof(request_t) == 21 * 4);

struct buffer_t {
    private_handle_t* handle = nullptr;
    // Allocator format 1 is RGBA 8888, four bytes a pixel: a 2 x 2 buffer is 16 bytes. The kernel
    // format the controller reads is given separately in each request.
    explicit buffer_t(uint32_t w, uint32_t h) { EXPECT_EQ(alloc_buffer(&handle, w, h, 1, 0), 0); }
    ~buffer_t() { free_buffer(handle); }
    uint8_t* bytes() const { return static_cast<uint8_t*>(handle->base); }
    std::vector<uint8_t> contents() const { return {bytes(), bytes() + handle->size}; }
};

class DisplayControllerTest : public SimkernelTest {
protected:
    // Sends a list of one request and returns what the controller made of it.
    std::string send(const request_t& request) {
        const int fd = open(simkernel::FRAMEBUFFER_PATH, O_RDWR);
        EXPECT_GE(fd, 0);
        uint32_t list[1 + 21] = {1};
        std::memcpy(list + 1, &request, sizeof(request));
        EXPECT_EQ(ioctl(fd, simkernel::FB_BLIT_REQUEST, list), 0);
        close(fd);
        const auto lists = simkernel::blit_lists();
        // When nothing was recorded the marker string makes the comparison fail readably instead
        // of reading an empty vector.
        return lists.empty() || lists.back().outcomes.empty() ? "<no record>" : lists.back().outcomes.back();
    }

    // A whole-image copy between two w x h images of the given kernel formats.
    static request_t copy(const buffer_t& src, uint32_t src_format, const buffer_t& dst, uint32_t dst_format,
                          uint32_t w, uint32_t h) {
        // The offset and buffer id come from the allocator's handle, so the controller locates the
        // same bytes the test fills and reads through bytes().
        return {{w, h, src_format, src.handle->offset, src.handle->buffer_id},
                {w, h, dst_format, dst.handle->offset, dst.handle->buffer_id},
                {0, 0, w, h},
                {0, 0, w, h}};
    }
};

struct format_case_t : test_table::story_t {
    uint32_t kernel_format;
    std::vector<uint8_t> pixel;  // one pixel (for format 2: a 2 x 2 picture's luma, then its Cr,Cb pair)
    uint8_t r, g, b, a;
};

class SourceFormatTest : public DisplayControllerTest, public ::testing::WithParamInterface<format_case_t> {};

// Each format the controller reads, as the comment at its top says, drawn into RGBA 8888 (format 9).
TEST_P(SourceFormatTest, ReadsAsDocumented) {
    const format_case_t& c = GetParam();
    buffer_t src(2, 2), dst(2, 2);
    // Format 2 is given as a whole 2 x 2 picture: 4 luma bytes, then one Cr,Cb pair, 6 bytes in
    // all. Every other format repeats its single pixel four times, at most 16 bytes, which fits
    // the buffer.
    if (c.kernel_format == 2) {
        std::memcpy(src.bytes(), c.pixel.data(), c.pixel.size());
    } else {
        for (size_t i = 0; i < 4; ++i) std::memcpy(src.bytes() + i * c.pixel.size(), c.pixel.data(), c.pixel.size());
    }
    EXPECT_EQ(send(copy(src, c.kernel_format, dst, 9, 2, 2)), "drawn");
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(std::vector<uint8_t>(dst.bytes() + 4 * i, dst.bytes() + 4 * i + 4),
                  (std::vector<uint8_t>{c.r, c.g, c.b, c.a}))
            << "pixel " << i;
    }
}

// Worked example: bytes 0x1F,0xF8 form 0xF81F, whose red and blue fields are all ones and green is
// zero, giving 255,0,255. Format 10 swaps the first and third bytes, and format 11 ignores the
// fourth byte and writes alpha 255.
INSTANTIATE_TEST_SUITE_P(
    Formats, SourceFormatTest,
    ::testing::Values(format_case_t{"RGB 5-6-5", 0, {0x1F, 0xF8}, 0xFF, 0x00, 0xFF, 255},
                      format_case_t{"RGB 5-6-5 green", 0, {0xE0, 0x07}, 0x00, 0xFF, 0x00, 255},
                      format_case_t{"YCrCb 4:2:0 white", 2, {235, 235, 235, 235, 128, 128}, 255, 255, 255, 255},
                      format_case_t{"YCrCb 4:2:0 red (BT.601)", 2, {81, 81, 81, 81, 240, 90}, 255, 0, 0, 255},
                      format_case_t{"RGBA 8888", 9, {10, 20, 30, 40}, 10, 20, 30, 40},
                      format_case_t{"BGRA 8888", 10, {10, 20, 30, 40}, 30, 20, 10, 40},
                      format_case_t{"RGBX 8888", 11, {10, 20, 30, 40}, 10, 20, 30, 255}));

TEST_F(DisplayControllerTest, WritesEachDestinationFormatAsDocumented) {
    buffer_t src(1, 1), dst(1, 1);
    // Into RGB 565 this colour packs as 0xFF>>3=31, 0x80>>2=32 and 0x10>>3=2, that is 31<<11 |
    // 32<<5 | 2 = 0xFC02, stored little endian as 0x02,0xFC.
    const uint8_t colour[4] = {0xFF, 0x80, 0x10, 0x40};
    std::memcpy(src.bytes(), colour, 4);
    struct expected_t {
        uint32_t format;
        std::vector<uint8_t> bytes;
    };
    for (const expected_t& e : {expected_t{0, {0x02, 0xFC}}, expected_t{9, {0xFF, 0x80, 0x10, 0x40}},
                                expected_t{10, {0x10, 0x80, 0xFF, 0x40}}, expected_t{11, {0xFF, 0x80, 0x10, 0xFF}}}) {
        // Zeroing before each format keeps bytes drawn for the previous format from satisfying the
        // check.
        std::memset(dst.bytes(), 0, 4);
        EXPECT_EQ(send(copy(src, 9, dst, e.format, 1, 1)), "drawn") << e.format;
        // Only as many bytes as the format's pixel has are compared: two for format 0.
        EXPECT_EQ(std::vector<uint8_t>(dst.bytes(), dst.bytes() + e.bytes.size()), e.bytes) << e.format;
    }
}

struct hostile_case_t : test_table::story_t {
    // spoil breaks one field of an otherwise valid whole-image copy; outcome is the exact report
    // expected for it.
    void (*spoil)(request_t& request);
    const char* outcome;
};

class HostileRequestTest : public DisplayControllerTest, public ::testing::WithParamInterface<hostile_case_t> {};

// A request the controller cannot carry out within its buffers is reported, and no byte of either
// buffer changes.
TEST_P(HostileRequestTest, IsReportedAndDrawsNothing) {
    buffer_t src(8, 8), dst(8, 8);
    // An 8 x 8 RGBA buffer is 256 bytes, so each byte gets its own index and any draw would change
    // the destination.
    for (uint32_t i = 0; i < src.handle->size; ++i) src.bytes()[i] = static_cast<uint8_t>(i);
    const std::vector<uint8_t> before = dst.contents(), source = src.contents();
    request_t request = copy(src, 9, dst, 9, 8, 8);
    GetParam().spoil(request);
    EXPECT_EQ(send(request), GetParam().outcome);
    EXPECT_EQ(dst.contents(), before);
    EXPECT_EQ(src.contents(), source);
}

// Numbers are reported in decimal (0xDEAD as 57005). 0x10000 x 0x10000 is 2^32, which wraps to 0
// in 32 bits, and y 0xFFFFFFF9 plus height 8 wraps to 1, yet both must still be refused. A width
// of 9 needs 288 bytes of a 256-byte buffer, and a rectangle starting at x 1 with width 8 ends at
// 9.
INSTANTIATE_TEST_SUITE_P(
    Requests, HostileRequestTest,
    ::testing::Values(
        hostile_case_t{"unknown source buffer", [](request_t& r) { r.src[4] = 0xDEAD; }, "source buffer 57005 unknown"},
        hostile_case_t{"unknown destination buffer", [](request_t& r) { r.dst[4] = 7; },
                       "destination buffer 7 unknown"},
        hostile_case_t{"unknown source format", [](request_t& r) { r.src[2] = 4; }, "source format 4 unknown"},
        hostile_case_t{"no format at all", [](request_t& r) { r.dst[2] = 0xFFFFFFFF; },
                       "destination format 4294967295 unknown"},
        hostile_case_t{"semi-planar destination", [](request_t& r) { r.dst[2] = 2; },
                       "destination format 2 cannot be drawn into"},
        hostile_case_t{"image larger than its buffer", [](request_t& r) { r.src[0] = 9; },
                       "source image outside its buffer"},
        hostile_case_t{"huge image whose size wraps 32 bits", [](request_t& r) { r.dst[0] = r.dst[1] = 0x10000; },
                       "destination image outside its buffer"},
        hostile_case_t{"offset before the buffer", [](request_t& r) { r.src[3] -= 4; },
                       "source image outside its buffer"},
        hostile_case_t{"offset past the buffer", [](request_t& r) { r.dst[3] += 4; },
                       "destination image outside its buffer"},
        hostile_case_t{"source rectangle past the image", [](request_t& r) { r.src_rect[0] = 1; },
                       "source rectangle outside the source image"},
        hostile_case_t{"rectangle whose end wraps 32 bits", [](request_t& r) { r.dst_rect[1] = 0xFFFFFFF9; },
                       "destination rectangle outside the destination image"},
        hostile_case_t{"empty rectangle", [](request_t& r) { r.src_rect[2] = 0; },
                       "source rectangle outside the source image"}));

TEST_F(DisplayControllerTest, FailedListIsNotDrawn) {
    buffer_t src(2, 2), dst(2, 2);
    std::memset(src.bytes(), 0x7F, src.handle->size);
    const std::vector<uint8_t> before = dst.contents();
    // The first list fails, so even this valid request must be recorded as not drawn and leave the
    // destination unchanged; the 0x7F fill would show any draw.
    simkernel::fail_blit(1, EIO);
    const int fd = open(simkernel::FRAMEBUFFER_PATH, O_RDWR);
    uint32_t list[1 + 21] = {1};
    const request_t request = copy(src, 9, dst, 9, 2, 2);
    std::memcpy(list + 1, &request, sizeof(request));
    EXPECT_EQ(ioctl(fd, simkernel::FB_BLIT_REQUEST, list), -1);
    close(fd);
    EXPECT_EQ(simkernel::blit_lists().back().outcomes, std::vector<std::string>{"not drawn: the list failed"});
    EXPECT_EQ(dst.contents(), before);
}

}  // namespace

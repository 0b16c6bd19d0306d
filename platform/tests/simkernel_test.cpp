// The simulated kernel as a module meets it: system calls on the LED class files and the frame buffer,
// made from this process, reach the simulated tree, are recorded in order and fail where a fault is set.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fb.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/simkernel/simkernel.h"

namespace {

constexpr const char* AMBER = "/sys/class/leds/amber/brightness";

class SimkernelTest : public ::testing::Test {
protected:
    void SetUp() override { simkernel::boot(); }
    void TearDown() override { simkernel::halt(); }

    // open, write, close as a module does; the result of the write (or of the open, if it failed).
    static ssize_t write_file(const char* path, const std::string& text) {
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
    EXPECT_EQ(simkernel::writes(), (std::vector<std::string>{std::string(AMBER) + "=255", std::string(AMBER) + "=7"}));
    const auto events = simkernel::events();
    ASSERT_EQ(events.size(), 6u);
    EXPECT_EQ(events[0].kind, simkernel::event_kind::open);
    EXPECT_EQ(events[0].path, AMBER);
    EXPECT_EQ(events[2].kind, simkernel::event_kind::close);
    EXPECT_EQ(simkernel::open_descriptors(), 0);
}

TEST_F(SimkernelTest, FaultsFailTheCallsTheyName) {
    simkernel::fail_open(AMBER, EACCES);
    errno = 0;
    EXPECT_EQ(open(AMBER, O_RDWR), -1);
    EXPECT_EQ(errno, EACCES);

    const char* green = "/sys/class/leds/green/brightness";
    simkernel::fail_write(green, ENOSPC, 1);
    EXPECT_EQ(write_file(green, "1\n"), 2);
    errno = 0;
    EXPECT_EQ(write_file(green, "2\n"), -1);
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_EQ(simkernel::file_content(green), "1\n");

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
    list[0] = 2;
    for (size_t i = 1; i < list.size(); ++i) list[i] = static_cast<uint32_t>(i);
    simkernel::fail_blit(2, EIO);
    EXPECT_EQ(ioctl(fd, simkernel::FB_BLIT_REQUEST, list.data()), 0);
    errno = 0;
    EXPECT_EQ(ioctl(fd, simkernel::FB_BLIT_REQUEST, list.data()), -1);
    EXPECT_EQ(errno, EIO);
    close(fd);

    const auto lists = simkernel::blit_lists();
    ASSERT_EQ(lists.size(), 2u);
    EXPECT_EQ(lists[0].count, 2u);
    ASSERT_EQ(lists[0].requests.size(), 2u);
    EXPECT_EQ(lists[0].requests[1].front(), 22u);
    EXPECT_EQ(lists[0].requests[1].back(), 42u);
    EXPECT_EQ(simkernel::blit_list_count(), 2);
}

}  // namespace

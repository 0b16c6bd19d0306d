/*
 * Tests the device that the copybit module opens on the simulated frame buffer: which symbols the
 * module exports, its module record, what a successful open leaves behind, and how each open
 * failure is reported and cleaned up. It also covers the set_parameter and get entry points.
 * BlitTest loads the module for each test, and device() clears kernel events and captured logs
 * after opening, so later checks see only what the test caused. Table cases derive from
 * test_table::story_t and reach their test through GetParam().
 */
#include <cxxabi.h>
#include <fcntl.h>

#include <cerrno>
#include <cstdlib>
#include <set>

#include "blit_fixture.h"
#include "platform/testsupport/elf_symbols.h"
#include "platform/testsupport/module_record.h"
#include "platform/testsupport/test_table.h"

namespace {

// Returns the C++ signature from __cxa_demangle, or the name unchanged when it does not demangle,
// as for the plain name HMI. The result is malloc'd, so it is freed once it has been copied.
std::string demangled(const std::string& name) {
    int status = 0;
    char* text = abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status);
    if (text == nullptr) return name;
    std::string out = text;
    std::free(text);
    return out;
}

// Compares sets, so order is ignored, but any extra or missing export fails; the conversions
// appear as readable signatures.
TEST_F(BlitTest, ExportsTheRecordAndTheThreeTypedConversionsOnly) {
    std::set<std::string> names;
    for (const std::string& symbol : exported_symbols(BLITMOD_PATH)) names.insert(demangled(symbol));
    const std::set<std::string> expected = {
        "HMI",
        "convert_yuv_orvane_to_yuv_q2x(private_handle_t*, copybit_image_t const*)",
        "convert_yuv_q2x_to_yuv_orvane(private_handle_t*, copybit_image_t const*)",
        "convertYV12toYCrCb420SP(copybit_image_t const*, private_handle_t*)",
    };
    EXPECT_EQ(names, expected);
}

TEST_F(BlitTest, ModuleRecordCarriesItsIdentityAndZeroedTail) {
    expect_module_record(module_.info, "copybit", "ZRV OVX2 COPYBIT Module", 1);
    EXPECT_STREQ(module_.info->author, "Norvik, Inc.");
}

// Both the empty name and an arbitrary one succeed, and each open yields a separate descriptor
// with alpha 255 and flags 0.
TEST_F(BlitTest, AnyNameOpensItsOwnDeviceOnTheFrameBuffer) {
    blit_device_t* first = nullptr;
    blit_device_t* second = nullptr;
    ASSERT_EQ(open_device("", &first), 0);
    ASSERT_EQ(open_device("anything", &second), 0);
    for (blit_device_t* d : {first, second}) {
        EXPECT_EQ(d->header.tag, HW_DEVICE_TAG);
        EXPECT_EQ(d->header.version, 1u);
        EXPECT_EQ(d->header.module, module_.info);
        for (uint32_t word : d->header.reserved) EXPECT_EQ(word, 0u);
        EXPECT_EQ(d->alpha, 255);
        EXPECT_EQ(d->flags, 0u);
    }
    EXPECT_NE(first->fd, second->fd);
    // Exactly the two descriptors from the two opens are open in the simulated kernel.
    EXPECT_EQ(simkernel::open_descriptors(), 2);
    // Closed in any program the host process starts.
    EXPECT_EQ(fcntl(first->fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);

    // Checks the order of the first two kernel events: the open of fb0, then an ioctl. O_LARGEFILE
    // is masked so that only the requested flags are compared.
    const auto events = simkernel::events();
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[0].path, "/dev/graphics/fb0");
    EXPECT_EQ(events[0].flags & ~O_LARGEFILE, O_RDWR | O_CLOEXEC);
    EXPECT_EQ(events[1].kind, simkernel::event_kind::ioctl);
    EXPECT_EQ(events[1].request, 0x4602u);

    // close is copied out before the device is released. The device is also dropped from devices_
    // so that the fixture stops tracking it. Calling close with nullptr must still return 0.
    const auto close = first->header.close;
    close(&first->header);
    devices_.erase(devices_.begin());
    EXPECT_EQ(simkernel::open_descriptors(), 1);
    EXPECT_EQ(close(nullptr), 0);
}

// arrange changes the simulated kernel before the open; result is the expected return, and message
// is the single log line expected.
struct open_failure_t : test_table::story_t {
    void (*arrange)();
    int result;
    const char* message;
};

class OpenFailureTest : public BlitTest, public ::testing::WithParamInterface<open_failure_t> {};

// The sentinel is never dereferenced; it shows that a failed open leaves the out pointer untouched
// and that no descriptor stays open.
TEST_P(OpenFailureTest, EndsOpenReleasesTheDeviceAndLeavesTheOutPointer) {
    GetParam().arrange();
    auto* sentinel = reinterpret_cast<device_header_t*>(0x5678);
    device_header_t* out = sentinel;
    EXPECT_EQ(hw_module_open_device(&module_, "copybit", &out), GetParam().result);
    EXPECT_EQ(out, sentinel);
    EXPECT_EQ(simkernel::open_descriptors(), 0);
    const auto logged = orvane_log::captured();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].priority, 6);
    EXPECT_EQ(logged[0].tag, "copybit");
    EXPECT_EQ(logged[0].text, GetParam().message);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Failures, OpenFailureTest,
    ::testing::Values(
        open_failure_t{"no frame buffer", [] { simkernel::remove_file("/dev/graphics/fb0"); }, -ENOENT,
                       "Error opening frame buffer errno=2 (No such file or directory)"},
        open_failure_t{"frame buffer busy", [] { simkernel::fail_open("/dev/graphics/fb0", EBUSY); }, -EBUSY,
                       "Error opening frame buffer errno=16 (Device or resource busy)"},
        open_failure_t{"screen info refused", [] { simkernel::fail_fixed_info(EIO); }, -EIO,
                       "Error executing ioctl for screen info"},
        open_failure_t{"another driver", [] { simkernel::set_framebuffer_id("simplefb"); }, -EINVAL,
                       "Error not ovx frame buffer"},
        open_failure_t{"shorter beginning of the id", [] { simkernel::set_framebuffer_id("ovxf"); }, -EINVAL,
                       "Error not ovx frame buffer"}));
// clang-format on

TEST_F(BlitTest, IdentificationNeedsOnlyItsFirstFiveCharacters) {
    // Any id beginning with the five characters ovxfb is accepted, whatever follows; the failure
    // table shows that the four-character ovxf is refused.
    for (const char* id : {"ovxfb", "ovxfb-display-0", "ovxfbXXXXXXXXXXX"}) {
        simkernel::set_framebuffer_id(id);
        blit_device_t* d = nullptr;
        EXPECT_EQ(open_device("copybit", &d), 0) << id;
    }
    EXPECT_TRUE(orvane_log::captured().empty());
}

// The refusal leaves no descriptor open.
TEST_F(BlitTest, NullOutPointerIsRefused) {
    EXPECT_EQ(hw_module_open_device(&module_, "copybit", nullptr), -EINVAL);
    EXPECT_EQ(simkernel::open_descriptors(), 0);
}

// One set_parameter call and its expected return, either 0 or -22 (-EINVAL).
struct parameter_step_t {
    int32_t name;
    int32_t value;
    int32_t result;
};

// The steps run in order on one device. flags and alpha are the end state, and messages is how
// many rotation-refusal lines are logged.
struct parameter_case_t : test_table::story_t {
    std::vector<parameter_step_t> steps;
    uint32_t flags;
    uint8_t alpha;
    size_t messages;
};

class ParameterTest : public BlitTest, public ::testing::WithParamInterface<parameter_case_t> {};

// Example from the table: dither sets 0x8, rotation 270 adds 0x7 to give 0xF, and rotation 0
// clears only the rotation bits, leaving 0x8. A refused value keeps the earlier flags, and an
// alpha outside 0..255 becomes 255.
TEST_P(ParameterTest, LeavesTheFlagsAndAlphaTheTableSays) {
    blit_device_t* d = device();
    for (const parameter_step_t& step : GetParam().steps) {
        EXPECT_EQ(d->set_parameter(d, step.name, step.value), step.result) << step.name << "=" << step.value;
    }
    EXPECT_EQ(d->flags, GetParam().flags);
    EXPECT_EQ(d->alpha, GetParam().alpha);
    const auto logged = log_texts();
    EXPECT_EQ(logged.size(), GetParam().messages);
    for (const std::string& text : logged) EXPECT_EQ(text, "Invalid value for COPYBIT_ROTATION_DEG");
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Table, ParameterTest,
    ::testing::Values(parameter_case_t{"rotation 90", {{1, 90, 0}}, 0x4, 255, 0},
                      parameter_case_t{"rotation 180", {{1, 180, 0}}, 0x3, 255, 0},
                      parameter_case_t{"rotation 270", {{1, 270, 0}}, 0x7, 255, 0},
                      parameter_case_t{"rotation 45 refused", {{1, 90, 0}, {1, 45, -22}}, 0x4, 255, 1},
                      parameter_case_t{"rotation 360 refused", {{1, 360, -22}}, 0x0, 255, 1},
                      parameter_case_t{"rotation 0 keeps dither", {{3, 1, 0}, {1, 270, 0}, {1, 0, 0}}, 0x8, 255, 0},
                      parameter_case_t{"alpha 0", {{2, 0, 0}}, 0, 0, 0},
                      parameter_case_t{"alpha 128", {{2, 128, 0}}, 0, 128, 0},
                      parameter_case_t{"alpha 256 is opaque", {{2, 0, 0}, {2, 256, 0}}, 0, 255, 0},
                      parameter_case_t{"alpha -1 is opaque", {{2, 7, 0}, {2, -1, 0}}, 0, 255, 0},
                      parameter_case_t{"dither 2 changes nothing", {{3, 1, 0}, {3, 2, 0}}, 0x8, 255, 0},
                      parameter_case_t{"dither cleared", {{3, 1, 0}, {3, 0, 0}}, 0x0, 255, 0},
                      parameter_case_t{"transform 0xF keeps low bits", {{4, 0xF, 0}}, 0x7, 255, 0},
                      parameter_case_t{"transform after rotation wins", {{1, 90, 0}, {4, 1, 0}}, 0x1, 255, 0},
                      parameter_case_t{"blur and premultiplied", {{5, 1, 0}, {6, 1, 0}}, 0x20010, 255, 0},
                      parameter_case_t{"transform keeps pass-through bits", {{5, 1, 0}, {6, 1, 0}, {4, 0, 0}},
                                       0x20010, 255, 0},
                      parameter_case_t{"unknown names", {{0, 1, -22}, {7, 1, -22}, {-1, 0, -22}}, 0, 255, 0}));
// clang-format on

TEST_F(BlitTest, QueriesAnswerFromTheFixedTable) {
    // Only names 1 to 4 have answers; every other name, and a null device for either call, gives
    // -22.
    blit_device_t* d = device();
    const std::pair<int32_t, int32_t> answers[] = {{0, -22}, {1, 4}, {2, 4}, {3, 32}, {4, 90}, {5, -22}, {-3, -22}};
    for (const auto& [name, answer] : answers) EXPECT_EQ(d->get(d, name), answer) << name;
    EXPECT_EQ(d->get(nullptr, 1), -22);
    EXPECT_EQ(d->set_parameter(nullptr, 2, 0), -22);
}

}  // namespace

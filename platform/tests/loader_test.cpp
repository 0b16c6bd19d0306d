// The platform finds a module as <id>.<board>.so in its hw folder, takes only a file whose exported
// record is a module record carrying that id, and opens devices through the record's methods.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>

#include "platform/loader/module_loader.h"
#include "platform/testsupport/temp_folder.h"
#include "platform/testsupport/test_table.h"

namespace {

// Each case's first value is its story, taken by the base; then come the id looked up under board
// "board1", what to place under that name, and the code hw_module_find must return.
struct lookup_case_t : test_table::story_t {
    const char* id;
    const char* file;  // what lies in the hw folder as <id>.board1.so: a library, "text" or nothing
    int result;
};

class LookupTest : public ::testing::TestWithParam<lookup_case_t> {};

TEST_P(LookupTest, FindsOnlyAModuleRecordWithItsId) {
    const lookup_case_t& c = GetParam();
    const temp_folder_t folder("orvane-loader");
    ASSERT_FALSE(folder.path().empty());
    // The file is named after the case's id even when the library inside carries another id, so
    // the "other" case passes only if the record's own id is compared with the one asked for.
    const std::string path = folder.file(std::string(c.id) + ".board1.so");
    if (std::string(c.file) == "text") {
        std::ofstream(path) << "not a library\n";
    } else if (c.file[0] != '\0') {
        // A symlink to the prebuilt library stands at the looked-up name; an empty file value
        // leaves the folder empty, which must give -ENOENT.
        ASSERT_EQ(symlink(c.file, path.c_str()), 0);
    }

    loaded_module_t module{};
    EXPECT_EQ(hw_module_find(folder.path().c_str(), c.id, "board1", &module), c.result) << hw_module_last_error();
    if (c.result != 0) {
        // module was zeroed above, so this shows that a refused lookup leaves no record behind.
        EXPECT_EQ(module.info, nullptr);
        return;
    }
    ASSERT_NE(module.info, nullptr);
    EXPECT_STREQ(module.info->id, c.id);
    device_header_t* device = nullptr;
    // The sample module's open_device accepts only "only" and returns -EINVAL for any other name.
    EXPECT_EQ(hw_module_open_device(&module, "other", &device), -EINVAL);
    ASSERT_EQ(hw_module_open_device(&module, "only", &device), 0);
    EXPECT_EQ(device->tag, HW_DEVICE_TAG);
    EXPECT_EQ(device->module, module.info);
    EXPECT_EQ(device->close(device), 0);
    hw_module_unload(&module);
    EXPECT_EQ(module.library, nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    HwFolder, LookupTest,
    ::testing::Values(lookup_case_t{"the module of that id", "sample", SAMPLE_MODULE_PATH, 0},
                      lookup_case_t{"no file for the id", "sample", "", -ENOENT},
                      lookup_case_t{"a module carrying another id", "other", SAMPLE_MODULE_PATH, -EINVAL},
                      lookup_case_t{"a record with a wrong tag", "badtag", BAD_TAG_MODULE_PATH, -EINVAL},
                      lookup_case_t{"a library without a record", "log", LOG_LIBRARY_PATH, -EINVAL},
                      lookup_case_t{"a file that is no library", "sample", "text", -ENOENT}));

// Each null argument on its own is refused with -EINVAL.
TEST(LoaderTest, MissingFolderIdOrBoardIsRefused) {
    loaded_module_t module{};
    EXPECT_EQ(hw_module_find(nullptr, "sample", "board1", &module), -EINVAL);
    EXPECT_EQ(hw_module_find("/tmp", nullptr, "board1", &module), -EINVAL);
    EXPECT_EQ(hw_module_find("/tmp", "sample", nullptr, &module), -EINVAL);
}

}  // namespace

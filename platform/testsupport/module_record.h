// Checks every hardware module's exported record must pass, whatever the module.
#pragma once

#include <gtest/gtest.h>

#include "hwmodule/hwmodule.h"

inline void expect_module_record(const module_info_t* info, const char* id, const char* name, uint16_t major) {
    EXPECT_EQ(info->tag, HW_MODULE_TAG);
    EXPECT_EQ(info->version_major, major);
    EXPECT_EQ(info->version_minor, 0);
    EXPECT_STREQ(info->id, id);
    EXPECT_STREQ(info->name, name);
    EXPECT_NE(info->author, nullptr);
    // The loader handle and the reserved words belong to the loader: all zero as shipped.
    const auto* bytes = reinterpret_cast<const unsigned char*>(info);
    for (size_t i = offsetof(module_info_t, loader_handle); i < sizeof(module_info_t); ++i) {
        ASSERT_EQ(bytes[i], 0) << "byte " << i;
    }
}

// A case of a test table that tells its story: gtest prints the case by it, in failure messages and in
// the names ctest lists (", where GetParam() = <story>").
#pragma once

#include <ostream>
#include <type_traits>

namespace test_table {

struct story_t {
    const char* story;
};

template <typename Case, typename = std::enable_if_t<std::is_base_of_v<story_t, Case>>>
std::ostream& operator<<(std::ostream& os, const Case& c) {
    return os << c.story;
}

}  // namespace test_table

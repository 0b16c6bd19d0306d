// Development-machine side of the logging stand-in: tests and the tour capture entries instead of
// reading them from standard error.
#pragma once

#include <string>
#include <vector>

namespace orvane_log {

struct entry_t {
    int priority;
    std::string tag;
    std::string text;
};

// While capturing, entries are kept in memory and not printed.
__attribute__((visibility("default"))) void start_capture();
__attribute__((visibility("default"))) void stop_capture();
__attribute__((visibility("default"))) std::vector<entry_t> captured();
__attribute__((visibility("default"))) void clear_captured();

}  // namespace orvane_log

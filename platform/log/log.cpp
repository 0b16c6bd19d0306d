/*
 * Formats each log call into a string first, then, under one mutex, either appends it to an
 * in-memory list while capturing is on or prints it to standard error as "letter/tag: text". The
 * capture functions switch that mode and read or empty the list under the same mutex.
 */
#include <orvane/log.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "log_capture.h"

namespace {

std::mutex log_mutex;
bool capturing = false;

std::vector<orvane_log::entry_t>& entries() {
    // Heap-allocated and never freed, so logging during static destruction at exit still has a
    // list.
    static auto* list = new std::vector<orvane_log::entry_t>();
    return *list;
}

char priority_letter(int priority) {
    switch (priority) {
        case 2: return 'V';
        case ORVANE_LOG_DEBUG: return 'D';
        case 4: return 'I';
        case 5: return 'W';
        case ORVANE_LOG_ERROR: return 'E';
        // Priorities outside 2 to 6, such as 0 or 7, print as 'F'.
        default: return 'F';
    }
}

}  // namespace

extern "C" int __orvane_log_print(int priority, const char* tag, const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list measure;
    // Measuring consumes a va_list, so a copy is measured and `args` stays unread for the real
    // pass.
    va_copy(measure, args);
    // va_copy initialised `measure`; clang-tidy 14's analyzer does not follow va_copy.
    const int length = std::vsnprintf(nullptr, 0, format, measure);  // NOLINT(clang-analyzer-valist.Uninitialized)
    va_end(measure);
    std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    // size() + 1 leaves room for the terminator that vsnprintf writes; a negative length (a format
    // error) gives empty text and is returned as is.
    if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, args);
    va_end(args);

    std::lock_guard<std::mutex> hold(log_mutex);
    if (capturing) {
        entries().push_back({priority, tag ? tag : "", text});
    } else {
        std::fprintf(stderr, "%c/%s: %s\n", priority_letter(priority), tag ? tag : "", text.c_str());
    }
    return length;
}

namespace orvane_log {

void start_capture() {
    std::lock_guard<std::mutex> hold(log_mutex);
    // Starting a capture drops entries from any earlier one.
    entries().clear();
    capturing = true;
}

void stop_capture() {
    std::lock_guard<std::mutex> hold(log_mutex);
    capturing = false;
}

std::vector<entry_t> captured() {
    std::lock_guard<std::mutex> hold(log_mutex);
    // Returns a copy, so the caller can read it while logging goes on.
    return entries();
}

void clear_captured() {
    std::lock_guard<std::mutex> hold(log_mutex);
    entries().clear();
}

}  // namespace orvane_log

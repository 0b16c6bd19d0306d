/*
 * Writes text and decimal integers to a file descriptor, with aout and aerr bound to standard
 * output and standard error. Each operator formats its value into a stack buffer and passes the
 * bytes to write, which loops until all of them are written.
 */
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <orvane/utils.h>

namespace orvane {

TextOutput& TextOutput::write(const char* text, size_t length) {
    while (length > 0) {
        const ssize_t done = ::write(fd_, text, length);
        // A write interrupted by a signal is retried. Any other error, or a write of zero bytes,
        // ends the loop with the rest unwritten, and the stream is returned either way.
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) break;
        text += done;
        length -= static_cast<size_t>(done);
    }
    return *this;
}

TextOutput& operator<<(TextOutput& out, const char* text) { return out.write(text, strlen(text)); }

TextOutput& operator<<(TextOutput& out, uint32_t value) {
    // Sixteen bytes hold the longest result, "-2147483648", which is 11 characters plus the
    // terminator.
    char text[16];
    return out.write(text, static_cast<size_t>(snprintf(text, sizeof(text), "%u", value)));
}

TextOutput& operator<<(TextOutput& out, int32_t value) {
    char text[16];
    return out.write(text, static_cast<size_t>(snprintf(text, sizeof(text), "%d", static_cast<int>(value))));
}

TextOutput& endl(TextOutput& out) { return out << "\n"; }

namespace {
TextOutput standard_output(STDOUT_FILENO);
TextOutput standard_error(STDERR_FILENO);
}  // namespace

TextOutput& aout = standard_output;
TextOutput& aerr = standard_error;

}  // namespace orvane

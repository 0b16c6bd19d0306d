/*
 * Provides the reference counting behind RefBase, with a process-wide count of live objects, and
 * the TextOutput stream that writes text straight to a file descriptor. aout and aerr wrap
 * standard output and standard error.
 */
#include <orvane/utils.h>

#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace orvane {

namespace {
// Rises in every RefBase constructor and falls in every destructor.
std::atomic<int32_t> live_objects{0};
}

RefBase::RefBase() : strong_(0) { ++live_objects; }
RefBase::~RefBase() { --live_objects; }

void RefBase::incStrong(const void*) const { strong_.fetch_add(1, std::memory_order_relaxed); }

void RefBase::decStrong(const void*) const {
    // Only the holder that takes the count from 1 to 0 deletes the object. The acquire-release
    // order makes the other holders' writes visible before deletion.
    if (strong_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

int32_t RefBase::getStrongCount() const { return strong_.load(); }

int32_t liveRefBaseObjects() { return live_objects.load(); }

TextOutput& TextOutput::write(const char* text, size_t length) {
    while (length > 0) {
        // Retries after a signal interruption, and drops the unwritten rest on an error or a
        // zero-length write.
        const ssize_t done = ::write(fd_, text, length);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) break;
        text += done;
        length -= static_cast<size_t>(done);
    }
    return *this;
}

TextOutput& operator<<(TextOutput& out, const char* text) { return out.write(text, std::char_traits<char>::length(text)); }
TextOutput& operator<<(TextOutput& out, const std::string& text) { return out.write(text.data(), text.size()); }
TextOutput& operator<<(TextOutput& out, uint32_t value) {
    char text[16];
    return out.write(text, static_cast<size_t>(std::snprintf(text, sizeof(text), "%u", value)));
}
TextOutput& operator<<(TextOutput& out, int32_t value) {
    char text[16];
    return out.write(text, static_cast<size_t>(std::snprintf(text, sizeof(text), "%d", value)));
}
TextOutput& endl(TextOutput& out) { return out << "\n"; }

namespace {
TextOutput standard_output(STDOUT_FILENO);
TextOutput standard_error(STDERR_FILENO);
}  // namespace

TextOutput& aout = standard_output;
TextOutput& aerr = standard_error;

}  // namespace orvane

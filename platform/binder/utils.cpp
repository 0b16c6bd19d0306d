#include <orvane/utils.h>

#include <unistd.h>

#include <cerrno>

namespace orvane {

namespace {
std::atomic<int32_t> live_objects{0};
}

RefBase::RefBase() : strong_(0) { ++live_objects; }
RefBase::~RefBase() { --live_objects; }

void RefBase::incStrong(const void*) const { strong_.fetch_add(1, std::memory_order_relaxed); }

void RefBase::decStrong(const void*) const {
    if (strong_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

int32_t RefBase::getStrongCount() const { return strong_.load(); }

int32_t liveRefBaseObjects() { return live_objects.load(); }

String16::String16(const char* utf8) {
    const auto* p = reinterpret_cast<const unsigned char*>(utf8);
    while (*p != 0) {
        // Lead byte: how many continuation bytes follow, and the smallest value that needs them.
        int extra = -1;
        uint32_t point = 0;
        uint32_t minimum = 0;
        if (*p < 0x80) {
            extra = 0;
            point = *p;
        } else if ((*p & 0xE0) == 0xC0) {
            extra = 1;
            point = *p & 0x1F;
            minimum = 0x80;
        } else if ((*p & 0xF0) == 0xE0) {
            extra = 2;
            point = *p & 0x0F;
            minimum = 0x800;
        } else if ((*p & 0xF8) == 0xF0) {
            extra = 3;
            point = *p & 0x07;
            minimum = 0x10000;
        }
        ++p;
        int taken = 0;
        for (; taken < extra && (*p & 0xC0) == 0x80; ++taken, ++p) point = (point << 6) | (*p & 0x3F);
        if (extra < 0 || taken < extra || point < minimum || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) {
            point = 0xFFFD;
        }
        if (point >= 0x10000) {
            point -= 0x10000;
            units_ += static_cast<char16_t>(0xD800 + (point >> 10));
            units_ += static_cast<char16_t>(0xDC00 + (point & 0x3FF));
        } else {
            units_ += static_cast<char16_t>(point);
        }
    }
}

TextOutput& TextOutput::write(const char* text, size_t length) {
    while (length > 0) {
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
TextOutput& operator<<(TextOutput& out, uint32_t value) { return out << std::to_string(value); }
TextOutput& operator<<(TextOutput& out, int32_t value) { return out << std::to_string(value); }
TextOutput& endl(TextOutput& out) { return out << "\n"; }

namespace {
TextOutput standard_output(STDOUT_FILENO);
TextOutput standard_error(STDERR_FILENO);
}  // namespace

TextOutput& aout = standard_output;
TextOutput& aerr = standard_error;

}  // namespace orvane

// The system-call entry points the simulated kernel takes over. This file is compiled without
// _FILE_OFFSET_BITS, _TIME_BITS and _FORTIFY_SOURCE so that it can define every name the C library
// may route a module's open and ioctl to; anything outside the simulated tree goes on to the real call.
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/fb.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>

#include "display_controller.h"
#include "kernel_state.h"

extern "C" {
// These names are declared here so that they can be defined below with C linkage.
int __open_2(const char* path, int flags);
int __open64_2(const char* path, int flags);
int __ioctl_time64(int fd, unsigned long request, ...);
}

namespace simkernel {
namespace {

using open_fn = int (*)(const char*, int, ...);

// RTLD_NEXT finds the same name in a later object, normally the C library. If it is absent, the
// raw openat runs with the same flags and mode.
int real_open(const char* name, const char* path, int flags, mode_t mode) {
    auto next = reinterpret_cast<open_fn>(dlsym(RTLD_NEXT, name));
    if (next == nullptr) return static_cast<int>(syscall(SYS_openat, AT_FDCWD, path, flags, mode));
    return next(path, flags, mode);
}

// The thread is taken here, under the caller's own call, so it names the thread that made the
// system call.
void record(kernel_t* k, event_kind kind, const std::string& path, int flags, std::string data, unsigned long request) {
    if (!k->recording) return;
    k->events.push_back({kind, path, flags, std::move(data), request, current_thread()});
}

int fail_with(int error) {
    errno = error;
    return -1;
}

int simulated_open(const char* name, const char* path, int flags, mode_t mode) {
    // The unlocked check keeps ordinary files cheap. It is repeated under the lock, since halt()
    // may run in between.
    if (running_kernel.load() == nullptr || !is_simulated_path(path)) return real_open(name, path, flags, mode);
    std::lock_guard<std::mutex> hold(kernel_mutex);
    kernel_t* k = running_kernel.load();
    if (k == nullptr) return real_open(name, path, flags, mode);
    // The open is recorded before a fault applies, so failed opens show in events too.
    record(k, event_kind::open, path, flags, "", 0);
    auto fault = k->open_faults.find(path);
    // The fault returns before anything is opened, so no descriptor is tracked for it.
    if (fault != k->open_faults.end()) return fail_with(fault->second);
    const std::string redirected = k->root + path;
    // The simulated tree is never created through the module: O_CREAT is dropped.
    const int fd = static_cast<int>(syscall(SYS_openat, AT_FDCWD, redirected.c_str(), flags & ~O_CREAT, mode));
    // The raw call has already set errno.
    if (fd < 0) return -1;
    // Only the frame-buffer path is flagged; that flag decides which ioctls are answered.
    k->open_files[fd] = {path, std::strcmp(path, FRAMEBUFFER_PATH) == 0};
    return fd;
}

mode_t mode_argument(int flags, va_list args) {
    // The mode argument exists only with O_CREAT or O_TMPFILE. It is read as int because a
    // variadic mode_t is promoted.
    return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

int framebuffer_fixed_info(kernel_t* k, void* argument) {
    // A set error fails the call before the caller's structure is touched.
    if (k->fixed_info_error != 0) return fail_with(k->fixed_info_error);
    auto* info = static_cast<fb_fix_screeninfo*>(argument);
    std::memset(info, 0, sizeof(*info));
    // An id of 16 bytes or more fills id with no terminating NUL.
    std::memcpy(info->id, k->framebuffer_id.data(), std::min(k->framebuffer_id.size(), sizeof(info->id)));
    // One row of 320 two-byte pixels is 640 bytes; the whole memory is 320 x 480 x 2 = 307200
    // bytes.
    info->line_length = 320 * 2;
    info->smem_len = 320 * 480 * 2;
    return 0;
}

constexpr uint32_t BLIT_REQUEST_WORDS = 21;
constexpr uint32_t BLIT_LIST_LIMIT = 64;

// Word 0 holds the count, and the requests follow back to back: request i starts at word 1 + 21i,
// so the third one starts at word 43.
int framebuffer_blit(kernel_t* k, const void* argument) {
    const auto* words = static_cast<const uint32_t*>(argument);
    // A count over 64 is refused before it is counted, so it never advances a blit fault's nth.
    if (words[0] > BLIT_LIST_LIMIT) return fail_with(EINVAL);
    ++k->blit_lists_received;
    const bool fails = k->blit_fault_nth != 0 && k->blit_lists_received == k->blit_fault_nth;
    // A list the driver accepts is carried out on the pixels, request by request; a failed one is not.
    if (k->recording) {
        blit_list_t list{words[0], {}, {}};
        for (uint32_t i = 0; i < list.count; ++i) {
            const uint32_t* request = words + 1 + i * BLIT_REQUEST_WORDS;
            list.requests.emplace_back(request, request + BLIT_REQUEST_WORDS);
            // Drawing happens only inside this branch, so with recording off no pixels change.
            list.outcomes.push_back(fails ? "not drawn: the list failed" : draw_blit_request(request));
        }
        k->blit_lists.push_back(std::move(list));
    }
    if (fails) {
        // With error 0, errno keeps whatever it held.
        if (k->blit_fault_error != 0) errno = k->blit_fault_error;
        return k->blit_fault_result;
    }
    return 0;
}

int simulated_ioctl(int fd, unsigned long request, void* argument) {
    if (running_kernel.load() != nullptr) {
        std::lock_guard<std::mutex> hold(kernel_mutex);
        kernel_t* k = running_kernel.load();
        // A default iterator is used when no kernel runs; it is compared only after k is checked.
        auto file = k ? k->open_files.find(fd) : decltype(k->open_files.end()){};
        if (k != nullptr && file != k->open_files.end()) {
            record(k, event_kind::ioctl, file->second.path, 0, "", request);
            // Every tracked descriptor records the ioctl, but only the frame buffer answers; other
            // files get ENOTTY.
            if (!file->second.framebuffer) return fail_with(ENOTTY);
            if (request == FB_FIXED_INFO_REQUEST) return framebuffer_fixed_info(k, argument);
            if (request == FB_BLIT_REQUEST) return framebuffer_blit(k, argument);
            return fail_with(ENOTTY);
        }
    }
    // Untracked descriptors go to the raw system call, with the argument passed unchanged.
    return static_cast<int>(syscall(SYS_ioctl, fd, request, argument));
}

// A write to a held path waits before it goes on, without the kernel's lock, so that other threads'
// calls go on meanwhile.
void wait_if_held(int fd) {
    int milliseconds = 0;
    {
        std::lock_guard<std::mutex> hold(kernel_mutex);
        kernel_t* k = running_kernel.load();
        auto file = k ? k->open_files.find(fd) : decltype(k->open_files.end()){};
        if (k == nullptr || file == k->open_files.end()) return;
        auto held = k->write_holds.find(file->second.path);
        if (held == k->write_holds.end()) return;
        milliseconds = held->second;
        // The count is raised under the lock and lowered after the sleep, so writes_waiting()
        // shows writers that are asleep.
        ++k->writes_waiting;
    }
    // For example, 50 ms sleeps 50000 microseconds.
    usleep(static_cast<useconds_t>(milliseconds) * 1000);
    std::lock_guard<std::mutex> hold(kernel_mutex);
    if (kernel_t* k = running_kernel.load()) --k->writes_waiting;
}

// LED attributes behave like sysfs: a write replaces the whole value.
ssize_t simulated_write(int fd, const void* data, size_t length) {
    if (running_kernel.load() != nullptr) {
        // Waiting comes before the write's own lock, so other threads' calls proceed during the
        // hold.
        wait_if_held(fd);
        std::lock_guard<std::mutex> hold(kernel_mutex);
        kernel_t* k = running_kernel.load();
        auto file = k ? k->open_files.find(fd) : decltype(k->open_files.end()){};
        if (k != nullptr && file != k->open_files.end()) {
            const std::string& path = file->second.path;
            record(k, event_kind::write, path, 0, std::string(static_cast<const char*>(data), length), 0);
            auto fault = k->write_faults.find(path);
            // The count is checked before it drops. With after = 1, the first write sees 1 and
            // succeeds; the next sees 0 and fails, as does every later one. The failed write stays
            // recorded.
            if (fault != k->write_faults.end() && fault->second.successes_left-- <= 0) {
                return fail_with(fault->second.error);
            }
            // Seeking to the start and truncating to the bytes written leaves only the new value.
            // Writing "10\n" over "255\n" leaves "10\n", not "10\n\n".
            syscall(SYS_lseek, fd, 0, SEEK_SET);
            const long written = syscall(SYS_write, fd, data, length);
            if (written >= 0) syscall(SYS_ftruncate, fd, written);
            return written;
        }
    }
    // Untracked descriptors use the raw system call, because calling write here would re-enter
    // this function.
    return syscall(SYS_write, fd, data, length);
}

int simulated_close(int fd) {
    if (running_kernel.load() != nullptr) {
        std::lock_guard<std::mutex> hold(kernel_mutex);
        kernel_t* k = running_kernel.load();
        auto file = k ? k->open_files.find(fd) : decltype(k->open_files.end()){};
        if (k != nullptr && file != k->open_files.end()) {
            record(k, event_kind::close, file->second.path, 0, "", 0);
            // The entry is erased before the real close, so a number the kernel hands out again is
            // not mistaken for this file.
            k->open_files.erase(file);
        }
    }
    // The real close's result is returned for simulated files as well.
    return static_cast<int>(syscall(SYS_close, fd));
}

}  // namespace
}  // namespace simkernel

extern "C" {

__attribute__((visibility("default"))) int open(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = simkernel::mode_argument(flags, args);
    va_end(args);
    // The name passed on lets real_open find the C library's function of the same name.
    return simkernel::simulated_open("open", path, flags, mode);
}

__attribute__((visibility("default"))) int open64(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = simkernel::mode_argument(flags, args);
    va_end(args);
    return simkernel::simulated_open("open64", path, flags, mode);
}

__attribute__((visibility("default"))) int __open_2(const char* path, int flags) {
    // These fortified entries take no mode argument, so 0 is passed on.
    return simkernel::simulated_open("__open_2", path, flags, 0);
}

__attribute__((visibility("default"))) int __open64_2(const char* path, int flags) {
    return simkernel::simulated_open("__open64_2", path, flags, 0);
}

__attribute__((visibility("default"))) int ioctl(int fd, unsigned long request, ...) {
    va_list args;
    va_start(args, request);
    // Every request is taken to carry one pointer argument, which is forwarded as is.
    void* argument = va_arg(args, void*);
    va_end(args);
    return simkernel::simulated_ioctl(fd, request, argument);
}

__attribute__((visibility("default"))) int __ioctl_time64(int fd, unsigned long request, ...) {
    va_list args;
    va_start(args, request);
    void* argument = va_arg(args, void*);
    va_end(args);
    return simkernel::simulated_ioctl(fd, request, argument);
}

__attribute__((visibility("default"))) ssize_t write(int fd, const void* data, size_t length) {
    // Write and close are taken over here so that simulated descriptors are recorded and untracked
    // ones go straight to the kernel.
    return simkernel::simulated_write(fd, data, length);
}

__attribute__((visibility("default"))) int close(int fd) { return simkernel::simulated_close(fd); }

}  // extern "C"

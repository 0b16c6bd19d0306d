/*
 * Provides the control side of the simulated kernel. boot() builds a fresh temporary tree holding
 * the LED files and an empty frame-buffer file, then publishes a new kernel_t through
 * running_kernel. Every setter and query takes kernel_mutex and acts only while a kernel is
 * running; otherwise it does nothing or returns an empty value. halt() unpublishes the state under
 * the lock, then closes the descriptors it still tracks, removes the tree and frees the state.
 * Tests call boot() first, then set faults and read events, blit lists and file contents.
 */
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "kernel_state.h"
#include "platform/testsupport/temp_folder.h"

namespace simkernel {

// The mutex guards every field of the running kernel_t. The pointer is atomic so entry points can
// check for a kernel without the lock, then check again under it.
std::mutex kernel_mutex;
std::atomic<kernel_t*> running_kernel{nullptr};

// Only the prefix is compared, so any absolute path under these two directories counts, whether or
// not the tree holds a file for it.
bool is_simulated_path(const char* path) {
    return path != nullptr &&
           (std::strncmp(path, "/sys/class/leds/", 16) == 0 || std::strncmp(path, "/dev/graphics/", 14) == 0);
}

// Uses the kernel thread id from the raw system call, so events from threads of one process can be
// told apart.
long current_thread() { return static_cast<long>(syscall(SYS_gettid)); }

namespace {

void make_parents(const std::string& file) {
    // Searching from index 1 skips the leading slash, so mkdir("") is never tried. For "/t/x/a/b"
    // it makes "/t", "/t/x" and "/t/x/a"; failures such as EEXIST are ignored.
    for (size_t slash = file.find('/', 1); slash != std::string::npos; slash = file.find('/', slash + 1)) {
        mkdir(file.substr(0, slash).c_str(), 0755);
    }
}

void put_file(const std::string& file, const std::string& content) {
    make_parents(file);
    std::ofstream(file, std::ios::trunc) << content;
}

// A nonzero result from remove stops the walk at the first failure.
int remove_entry(const char* path, const struct stat*, int, FTW*) { return ::remove(path); }

void remove_tree(const std::string& dir) {
    // FTW_DEPTH empties each directory before removing it, and FTW_PHYS never follows symbolic
    // links out of the tree.
    if (!dir.empty()) nftw(dir.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

// Callers hold kernel_mutex, so the pointer cannot change between the check and the use.
kernel_t* kernel() { return running_kernel.load(); }

}  // namespace

void boot() {
    // Reboots start from a clean tree with no faults, records or counts.
    halt();
    std::string pattern = temporary_root() + "/simkernel.XXXXXX";
    // mkdtemp fills in the X's in place; with no directory nothing can be simulated, so the
    // process aborts.
    const char* dir = mkdtemp(pattern.data());
    if (dir == nullptr) std::abort();
    auto* fresh = new kernel_t();
    fresh->root = dir;
    // The tree is made before the kernel is published, so none of this is redirected or recorded.
    for (const char* path : LED_PATHS) put_file(fresh->root + path, "0\n");
    put_file(fresh->root + FRAMEBUFFER_PATH, "");
    std::lock_guard<std::mutex> hold(kernel_mutex);
    running_kernel.store(fresh);
    // Whatever way the program ends normally (an early return included), its tree goes with it.
    static bool halts_at_exit = false;
    // Registered on the first boot only; at exit halt() removes whichever tree is running then.
    if (!halts_at_exit) {
        halts_at_exit = true;
        atexit(halt);
    }
}

void halt() {
    kernel_t* old;
    {
        std::lock_guard<std::mutex> hold(kernel_mutex);
        old = running_kernel.exchange(nullptr);
    }
    if (old == nullptr) return;
    // The raw close bypasses the interposed close, so no event is recorded and the map is not
    // changed while it is walked.
    for (const auto& file : old->open_files) syscall(SYS_close, file.first);
    remove_tree(old->root);
    delete old;
}

std::string root() {
    std::lock_guard<std::mutex> hold(kernel_mutex);
    return kernel() ? kernel()->root : std::string();
}

// An unreadable or absent file gives "<missing>", while an empty one gives "".
std::string file_content(const std::string& path) {
    std::ifstream in(root() + path);
    if (!in) return "<missing>";
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// Opens of the removed path then fail with ENOENT, because the simulated open drops O_CREAT.
void remove_file(const std::string& path) { unlink((root() + path).c_str()); }

void fail_open(const std::string& path, int error) {
    std::lock_guard<std::mutex> hold(kernel_mutex);
    if (kernel()) kernel()->open_faults[path] = error;
}

// Writes count down from after. With after = 2, two writes succeed and the third and later ones
// fail.
void fail_write(const std::string& path, int error, int after) {
    std::lock_guard<std::mutex> hold(kernel_mutex);
    if (kernel()) kernel()->write_faults[path] = {error, after};
}

void hold_writes(const std::string& path, int milliseconds) {
    std::lock_guard<std::mutex> hold(kernel_mutex);
    if (kernel()) kernel()->write_holds[path] = milliseconds;
}

int writes_waiting() {
    std::lock_guard<std::mutex> hold(kernel_mutex);
    return kernel() ? kernel()->writes_waiting : 0;
}

void set_framebuffer_id(const std::string& id) {
    std::lock_guard<std::mutex> hold(kernel_mutex);
    if (kernel()) kernel()->framebuffer_id = id;
}

void fail_fixed_info(int error) {
    std::lock_guard<std::mutex> hold(kernel_mutex);
    if (kernel()) kernel()->fixed_info_error = error;
}

// nth is matched against the lists received since boot or clear_events(); 0 disables the fault.
void fail_blit(int nth, int error, int result) {
    std::lock_guard<std::mutex> hold(kernel_mutex);
    if (!kernel()) return;
    kernel()->blit_fault_nth = nth;
    kernel()->blit_fault_error = error;
    kernel()->blit_fault_result = result;
}

void set_blit_recording(bool on) {
    std::lock_guard<std::mutex> hold(kernel_mutex);
    if (kernel()) kernel()->recording = on;
}

int blit_list_count() {
    std::lock_guard<std::mutex> hold(kernel_mutex);
    return kernel() ? kernel()->blit_lists_received : 0;
}

std::vector<event_t> events() {
    std::lock_guard<std::mutex> hold(kernel_mutex);
    return kernel() ? kernel()->events : std::vector<event_t>();
}

// Resetting the count makes a fail_blit nth count from here.
void clear_events() {
    std::lock_guard<std::mutex> hold(kernel_mutex);
    if (!kernel()) return;
    kernel()->events.clear();
    kernel()->blit_lists.clear();
    kernel()->blit_lists_received = 0;
}

std::vector<blit_list_t> blit_lists() {
    std::lock_guard<std::mutex> hold(kernel_mutex);
    return kernel() ? kernel()->blit_lists : std::vector<blit_list_t>();
}

int open_descriptors() {
    std::lock_guard<std::mutex> hold(kernel_mutex);
    return kernel() ? static_cast<int>(kernel()->open_files.size()) : 0;
}

// Example: "255\n" written to the backlight gives "/sys/class/leds/lcd-backlight/brightness=255".
// Only one trailing newline is dropped.
std::vector<std::string> writes() {
    std::vector<std::string> out;
    for (const event_t& event : events()) {
        if (event.kind != event_kind::write) continue;
        std::string value = event.data;
        if (!value.empty() && value.back() == '\n') value.pop_back();
        out.push_back(event.path + "=" + value);
    }
    return out;
}

}  // namespace simkernel

// Simulated kernel for development machines. While booted, every open of a path under
// /sys/class/leds/ or /dev/graphics/ made anywhere in the process (hardware modules included) is
// redirected into a fresh temporary tree, and what reaches those files is recorded in order.
// LED files behave like sysfs attributes (each write replaces the value); /dev/graphics/fb0 answers
// the frame-buffer requests the display driver knows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#define SIMKERNEL_API __attribute__((visibility("default")))

namespace simkernel {

enum class event_kind { open, write, close, ioctl };

struct event_t {
    event_kind kind;
    std::string path;       // the path the caller used, not the redirected one
    int flags;              // open flags (open events)
    std::string data;       // bytes written (write events)
    unsigned long request;  // request code (ioctl events)
    long thread;            // kernel thread id of the caller
};

// One blit list as the frame-buffer driver received it: the count and each request as 21 words, and
// what the display controller made of each request: "drawn", or why it drew nothing (the list failed,
// an unknown buffer or format, a rectangle outside its image; see display_controller.cpp).
struct blit_list_t {
    uint32_t count;
    std::vector<std::vector<uint32_t>> requests;
    std::vector<std::string> outcomes;
};

constexpr const char* LED_PATHS[] = {
    "/sys/class/leds/lcd-backlight/brightness",
    "/sys/class/leds/button-backlight/brightness",
    "/sys/class/leds/amber/brightness",
    "/sys/class/leds/green/brightness",
    "/sys/class/leds/amber/blink",
    "/sys/class/leds/green/blink",
};
constexpr const char* FRAMEBUFFER_PATH = "/dev/graphics/fb0";
constexpr unsigned long FB_BLIT_REQUEST = 0x40046D02;
constexpr unsigned long FB_FIXED_INFO_REQUEST = 0x4602;

// Creates the tree (every LED file holding "0\n", the frame buffer identified as "ovxfb") and starts
// redirecting. Booting again starts a clean tree and forgets all faults and records. The tree is
// removed by halt(), or when the process exits.
SIMKERNEL_API void boot();
SIMKERNEL_API void halt();
SIMKERNEL_API std::string root();

// Contents of a simulated file, or "<missing>".
SIMKERNEL_API std::string file_content(const std::string& path);
SIMKERNEL_API void remove_file(const std::string& path);

// Faults. An open of `path` fails with `error`. Writes to `path` succeed `after` times, then fail.
SIMKERNEL_API void fail_open(const std::string& path, int error);
SIMKERNEL_API void fail_write(const std::string& path, int error, int after = 0);

// A write to `path` waits `milliseconds` before it reaches the file, holding the file open meanwhile
// while other threads go on; writes_waiting() tells how many writes are waiting now. It shows what a
// lock keeps out: no other thread's event may fall between the waiting writer's open and its close.
SIMKERNEL_API void hold_writes(const std::string& path, int milliseconds);
SIMKERNEL_API int writes_waiting();

// Frame buffer: identification answered to the fixed-information request (up to 16 bytes), and
// faults for that request and for the blit request. A blit fault hits the nth list (1-based) and
// returns `result` with errno set to `error` (error 0 leaves errno alone).
SIMKERNEL_API void set_framebuffer_id(const std::string& id);
SIMKERNEL_API void fail_fixed_info(int error);
SIMKERNEL_API void fail_blit(int nth, int error, int result = -1);

// With recording off the frame buffer still accepts and counts blit lists but keeps none of them,
// and no event is recorded: the driver costs next to nothing (for benchmarks and allocation counts).
SIMKERNEL_API void set_blit_recording(bool on);
SIMKERNEL_API int blit_list_count();

SIMKERNEL_API std::vector<event_t> events();
SIMKERNEL_API void clear_events();
SIMKERNEL_API std::vector<blit_list_t> blit_lists();
SIMKERNEL_API int open_descriptors();

// The write events only, as "path=value" with the trailing newline removed; handy in tests.
SIMKERNEL_API std::vector<std::string> writes();

}  // namespace simkernel

// State shared by the simulated kernel's control API and its system-call entry points.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "simkernel.h"

namespace simkernel {

struct write_fault_t {
    int error;
    int successes_left;
};

struct open_file_t {
    std::string path;
    bool framebuffer;
};

struct kernel_t {
    std::string root;
    std::map<std::string, int> open_faults;
    std::map<std::string, write_fault_t> write_faults;
    std::map<std::string, int> write_holds;  // milliseconds a write to the path waits
    int writes_waiting = 0;
    std::map<int, open_file_t> open_files;
    std::vector<event_t> events;
    std::vector<blit_list_t> blit_lists;
    std::string framebuffer_id = "ovxfb";
    int fixed_info_error = 0;
    int blit_fault_nth = 0;
    int blit_fault_error = 0;
    int blit_fault_result = 0;
    bool recording = true;
    int blit_lists_received = 0;
};

extern std::mutex kernel_mutex;
extern std::atomic<kernel_t*> running_kernel;

bool is_simulated_path(const char* path);
long current_thread();

}  // namespace simkernel

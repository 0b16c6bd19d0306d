// Runs an operation once to count its allocations, then again with each of them failing in turn.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "alloc_fault.h"
#include "platform/loader/module_loader.h"
#include "preload.h"

// The environment of a child process with the injector preloaded from `library`: counting its
// allocations into `count_file`, or failing its nth.
inline std::vector<std::string> counting_allocations(const char* library, const std::string& count_file) {
    return {std::string("LD_PRELOAD=") + library, "ORVANE_ALLOCATION_COUNT_FILE=" + count_file};
}
inline std::vector<std::string> failing_allocation(const char* library, uint64_t n) {
    return {std::string("LD_PRELOAD=") + library, "ORVANE_FAIL_ALLOCATION=" + std::to_string(n)};
}

// The count a child wrote at its exit (0 when it wrote none); the file is removed.
inline uint64_t take_allocation_count(const std::string& count_file) {
    uint64_t total = 0;
    std::ifstream(count_file) >> total;
    unlink(count_file.c_str());
    return total;
}

// The same for a whole child process, the injector preloaded from `library`: `run(environment)` runs the
// operation once in a child with those variables added and returns its outcome. The first run counts
// the child's allocations (into a file in `folder`); then each of them fails in turn, `parallel` runs at
// a time, from the last allocation down: a failure late in a run (while a reply is read) is the kind that
// can leave the child waiting out a time-out, and started first its wait overlaps the other runs instead
// of coming after them. Returns the outcomes by failing allocation: [0] is the normal run's, [n] the run
// whose nth allocation failed.
template <typename Run>
auto sweep_child_allocations(const char* injector, const std::string& folder, int parallel, Run&& run)
    -> std::vector<decltype(run(std::vector<std::string>{}))> {
    const preloadable_t preloaded(injector, folder);
    const char* library = preloaded.path();
    const std::string count_file = folder + "/allocations";
    std::vector<decltype(run(std::vector<std::string>{}))> outcomes{run(counting_allocations(library, count_file))};
    const uint64_t total = take_allocation_count(count_file);
    EXPECT_GT(total, 0u) << "the normal run counted no allocation";
    outcomes.resize(total + 1);
    std::atomic<uint64_t> runs_taken{0};
    std::vector<std::thread> runners;
    for (int i = 0; i < parallel; ++i) {
        runners.emplace_back([&] {
            for (uint64_t taken; (taken = runs_taken++) < total;) {
                const uint64_t n = total - taken;
                outcomes[n] = run(failing_allocation(library, n));
            }
        });
    }
    for (std::thread& runner : runners) runner.join();
    return outcomes;
}

// `operation(n)` runs the whole operation and checks its outcome; n is the allocation that fails
// (0: none). The failure must be reached in every run: the operation allocates the same way each time.
// Returns how many allocations the operation makes.
template <typename Operation>
uint64_t sweep_allocations(Operation&& operation) {
    alloc_fault::fail_nth(0);
    operation(uint64_t{0});
    const uint64_t total = alloc_fault::counted();
    for (uint64_t n = 1; n <= total; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n) + " of " + std::to_string(total) + " fails");
        alloc_fault::fail_nth(n);
        operation(n);
        EXPECT_TRUE(alloc_fault::failure_happened());
    }
    alloc_fault::fail_nth(0);
    return total;
}

// One open of `name` in a sweep (allocation `failing` fails): a device that opens is closed again; a
// failed open returns -ENOMEM and leaves the out-pointer alone. Either way the module keeps no block.
inline void open_and_close_once(const loaded_module_t& module, const char* name, uint64_t failing) {
    const int64_t live_before = alloc_fault::live_blocks();
    auto* untouched = reinterpret_cast<device_header_t*>(0x1);
    device_header_t* device = untouched;
    const int result = hw_module_open_device(&module, name, &device);
    if (result == 0) {
        ASSERT_NE(device, untouched);
        EXPECT_EQ(device->tag, HW_DEVICE_TAG);
        EXPECT_EQ(device->close(device), 0);
    } else {
        EXPECT_NE(failing, 0u);
        EXPECT_EQ(result, -ENOMEM);
        EXPECT_EQ(device, untouched);
    }
    EXPECT_EQ(alloc_fault::live_blocks(), live_before);
}

// Runs an operation once to count its allocations, then again with each of them failing in turn.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "alloc_fault.h"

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

// Every allocation of a whole `service` run, failed once in turn (the injector preloaded into the
// tool): no run dies by a signal; a run that cannot go on says "service: out of memory" and ends with
// status 10, and a run that goes on prints exactly what a normal run prints.
#include "platform/testsupport/alloc_sweep.h"
#include "platform/testsupport/test_table.h"
#include "service_fixture.h"

namespace {

struct command_case_t : test_table::story_t {
    std::vector<std::string> args;
    std::string normal_out_start;
};

class ServiceAllocationTest : public ServiceTest, public ::testing::WithParamInterface<command_case_t> {
protected:
    run_result_t run_with(const std::vector<std::string>& env) {
        std::vector<std::string> args = GetParam().args;
        args.insert(args.begin(), SERVICE_PATH);
        std::vector<std::string> environment = service_env();
        environment.insert(environment.end(), env.begin(), env.end());
        return run_program(args, environment);
    }
};

TEST_P(ServiceAllocationTest, EveryFailedAllocationEndsTheRunCleanly) {
    start_manager({"alpha", "org.example.IAlpha", "echo", "beta", "org.example.IBeta", "echo"});
    const std::vector<run_result_t> results = sweep_child_allocations(
        ALLOC_FAULT_PRELOAD, folder_.path(), 1, [this](const std::vector<std::string>& env) { return run_with(env); });
    const run_result_t& normal = results[0];
    ASSERT_EQ(normal.status, 0) << normal.err;
    EXPECT_EQ(normal.out.rfind(GetParam().normal_out_start, 0), 0u) << normal.out;
    const uint64_t total = results.size() - 1;

    int out_of_memory = 0;
    for (uint64_t n = 1; n <= total; ++n) {
        const run_result_t& result = results[n];
        SCOPED_TRACE("allocation " + std::to_string(n) + " of " + std::to_string(total) + " fails\n" + result.err);
        ASSERT_TRUE(result.status == 0 || result.status == 10) << "status " << result.status;
        if (result.status == 0) {
            // A run that went on must have given the normal answer, not one a lost allocation changed.
            EXPECT_EQ(result.out, normal.out);
            EXPECT_EQ(result.err, normal.err);
            continue;
        }
        // A run that stopped said why, last, and printed nothing the normal run would not have printed.
        ++out_of_memory;
        EXPECT_EQ(result.err.substr(result.err.size() - std::min<size_t>(result.err.size(), 23)),
                  "service: out of memory\n");
        EXPECT_EQ(normal.out.compare(0, result.out.size(), result.out), 0) << result.out;
    }
    EXPECT_GT(out_of_memory, 0) << "no failed allocation reached the tool's own report";
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Commands, ServiceAllocationTest,
    ::testing::Values(command_case_t{"list", {"list"}, "Found 2 services:\n"},
                      command_case_t{"check", {"check", "alpha"}, "Service alpha: found\n"},
                      command_case_t{"call with every item kind",
                                     {"call", "alpha", "7", "i32", "42", "s16", "text", "null", "intent",
                                      "action=a.b", "data=d", "type=t", "launchFlags=3", "component=c/d",
                                      "categories=x,y"},
                                     "Result: Parcel(\n"}),
    [](const ::testing::TestParamInfo<command_case_t>& info) {
        std::string name = info.param.story;
        for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

}  // namespace
// clang-format on

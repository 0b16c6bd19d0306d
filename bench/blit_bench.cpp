// Benchmarks of the copybit module's hot work, each beside its ceiling and the best general library
// in one run: YV12 -> YCrCb 4:2:0 semi-planar against memcpy of the same output bytes and libyuv, the
// layout conversion against memcpy, and stretch's cost per kept clip rectangle with the driver stubbed.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <libyuv.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench_workloads.h"
#include "platform/loader/module_loader.h"
#include "platform/simkernel/simkernel.h"

namespace {

loaded_module_t module;
yv12_conversion_fn convert_yv12 = nullptr;
layout_conversion_fn convert_layout = nullptr;

struct size_t_ {
    uint32_t w, h;
};
constexpr size_t_ SIZES[] = {{640, 480}, {1000, 750}, {1920, 1080}, {4096, 2160}};

std::string size_name(uint32_t w, uint32_t h) { return std::to_string(w) + "x" + std::to_string(h); }

// Runs `step` for the benchmark's iterations and reports `bytes` moved by each.
template <typename Step>
void measure_bytes(benchmark::State& state, size_t bytes, Step step) {
    for (auto _ : state) {
        step();
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void yv12_ours(benchmark::State& state, yv12_picture_t* picture) {
    measure_bytes(state, picture->output_bytes(), [picture] { convert_yv12(&picture->image, &picture->dst_handle); });
}

void yv12_libyuv(benchmark::State& state, yv12_picture_t* picture) {
    measure_bytes(state, picture->output_bytes(), [picture] { libyuv_yv12(libyuv::I420ToNV21, *picture); });
}

void copy_ceiling(benchmark::State& state, const uint8_t* from, uint8_t* to, size_t bytes) {
    measure_bytes(state, bytes, [=] { std::memcpy(to, from, bytes); });
}

#if defined(__x86_64__)
// Where the CPU's string moves are fast, the C library's memcpy uses them for blocks that fit in the
// caches, and they write whole cache lines without reading them first. A loop of ordinary stores
// cannot: each line it writes is fetched before it is overwritten. That loop's rate, copying the same
// bytes with 32-byte stores, is the ceiling of any code that rearranges bytes on the way, as the
// chroma interleave does.
__attribute__((target("avx2"))) void store_loop_copy(uint8_t* to, const uint8_t* from, size_t bytes) {
    size_t i = 0;
    for (; i + 64 <= bytes; i += 64) {
        const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + i));
        const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + i + 32));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + i), low);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + i + 32), high);
    }
    std::memcpy(to + i, from + i, bytes - i);
}

void store_loop_ceiling(benchmark::State& state, const uint8_t* from, uint8_t* to, size_t bytes) {
    measure_bytes(state, bytes, [=] { store_loop_copy(to, from, bytes); });
}
#endif

void layout_ours(benchmark::State& state, layout_picture_t* picture) {
    measure_bytes(state, picture->picture_bytes(), [picture] { convert_layout(&picture->src_handle, &picture->rhs); });
}

void stretch_rects(benchmark::State& state, int rects) {
    device_header_t* header = nullptr;
    if (hw_module_open_device(&module, "copybit", &header) != 0) {
        state.SkipWithError("cannot open the device");
        return;
    }
    auto* device = reinterpret_cast<blit_device_t*>(header);
    device->set_parameter(device, COPYBIT_ROTATION_DEG, 90);
    stretch_case_t stretch(rects);
    for (auto _ : state) benchmark::DoNotOptimize(stretch.run(device));
    state.counters["ns_per_rect"] = benchmark::Counter(static_cast<double>(state.iterations()) * rects,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    header->close(header);
}

// Keeps each benchmark's best repetition for the closing table: the machine is shared, and the best
// of several runs is the fairest view of what each side can do.
class TableReporter : public benchmark::BenchmarkReporter {
public:
    bool ReportContext(const Context&) override { return true; }
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration) continue;
            const std::string name = run.run_name.function_name;
            const auto bytes = run.counters.find("bytes_per_second");
            if (bytes != run.counters.end()) keep_best(name, bytes->second.value / 1e9, true);
            const auto per_rect = run.counters.find("ns_per_rect");
            if (per_rect != run.counters.end()) keep_best(name, per_rect->second.value * 1e9, false);
        }
    }
    std::map<std::string, double> rates;

private:
    void keep_best(const std::string& name, double value, bool higher_is_better) {
        const auto found = rates.find(name);
        if (found == rates.end() || (higher_is_better ? value > found->second : value < found->second)) {
            rates[name] = value;
        }
    }
};

void print_table(const std::map<std::string, double>& rates) {
    auto rate = [&](const std::string& name) {
        const auto found = rates.find(name);
        return found == rates.end() ? 0.0 : found->second;
    };
    std::printf("\nYV12 -> YCrCb 4:2:0 semi-planar (GB/s of output bytes)\n");
    std::printf("(stores: the same bytes copied by a loop of ordinary 32-byte stores)\n");
    std::printf("%-10s %8s %8s %8s %8s %12s %12s %14s\n", "size", "ours", "memcpy", "libyuv", "stores", "ours/memcpy",
                "ours/libyuv", "stores/memcpy");
    for (const size_t_& s : SIZES) {
        const std::string n = size_name(s.w, s.h);
        const double ours = rate("yv12/ours/" + n), copy = rate("yv12/memcpy/" + n), lib = rate("yv12/libyuv/" + n),
                     stores = rate("yv12/stores/" + n);
        std::printf("%-10s %8.2f %8.2f %8.2f %8.2f %12.2f %12.2f %14.2f\n", n.c_str(), ours, copy, lib, stores,
                    ours / copy, ours / lib, stores / copy);
    }
    std::printf("\nPlatform layout -> 2-D core layout, format 0x11 (GB/s of picture bytes)\n");
    std::printf("%-10s %8s %8s %12s\n", "size", "ours", "memcpy", "ours/memcpy");
    for (const size_t_& s : SIZES) {
        const std::string n = size_name(s.w, s.h);
        const double ours = rate("layout/ours/" + n), copy = rate("layout/memcpy/" + n);
        std::printf("%-10s %8.2f %8.2f %12.2f\n", n.c_str(), ours, copy, ours / copy);
    }
    std::printf("\nstretch, driver stubbed (ns per kept clip rectangle)\n");
    for (int rects : {1, 12, 13, 100}) {
        std::printf("%4d rectangles %8.1f\n", rects, rate("stretch/" + std::to_string(rects)));
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: blit_bench BLITMOD.so [benchmark options]\n");
        return 2;
    }
    simkernel::boot();
    simkernel::set_blit_recording(false);
    if (!load_blit_module(argv[1], &module, &convert_yv12, &convert_layout)) return 1;

    std::vector<std::unique_ptr<yv12_picture_t>> yv12_pictures;
    std::vector<std::unique_ptr<layout_picture_t>> layout_pictures;
    for (const size_t_& s : SIZES) {
        const std::string n = size_name(s.w, s.h);
        yv12_picture_t* yv12 = yv12_pictures.emplace_back(std::make_unique<yv12_picture_t>(s.w, s.h)).get();
        benchmark::RegisterBenchmark(("yv12/ours/" + n).c_str(), yv12_ours, yv12);
        benchmark::RegisterBenchmark(("yv12/memcpy/" + n).c_str(), copy_ceiling, yv12->source.data(),
                                     yv12->result.data(), yv12->output_bytes());
        benchmark::RegisterBenchmark(("yv12/libyuv/" + n).c_str(), yv12_libyuv, yv12);
#if defined(__x86_64__)
        if (__builtin_cpu_supports("avx2")) {
            benchmark::RegisterBenchmark(("yv12/stores/" + n).c_str(), store_loop_ceiling, yv12->source.data(),
                                         yv12->result.data(), yv12->output_bytes());
        }
#endif
        layout_picture_t* layout = layout_pictures.emplace_back(std::make_unique<layout_picture_t>(s.w, s.h)).get();
        benchmark::RegisterBenchmark(("layout/ours/" + n).c_str(), layout_ours, layout);
        benchmark::RegisterBenchmark(("layout/memcpy/" + n).c_str(), copy_ceiling, layout->source.data(),
                                     layout->result.data(), layout->picture_bytes());
    }
    for (int rects : {1, 12, 13, 100}) {
        benchmark::RegisterBenchmark(("stretch/" + std::to_string(rects)).c_str(), stretch_rects, rects);
    }

    // Repetitions in random order, so that a busy moment of the shared machine falls on every side.
    std::vector<char*> bench_argv{argv[0]};
    std::string defaults[] = {"--benchmark_min_time=0.05", "--benchmark_repetitions=15",
                              "--benchmark_enable_random_interleaving=true"};
    for (std::string& option : defaults) bench_argv.push_back(option.data());
    for (int i = 2; i < argc; ++i) bench_argv.push_back(argv[i]);
    int bench_argc = static_cast<int>(bench_argv.size());
    benchmark::Initialize(&bench_argc, bench_argv.data());
    std::printf("running the benchmarks; the table shows the best repetition of each\n");
    TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    print_table(reporter.rates);
    hw_module_unload(&module);
    simkernel::halt();
    return 0;
}

// Whole-plug-in benchmarks: every program through the shipped module and
// through its AVX2 and SSE2 twins, driven by the test host exactly as a host
// drives it; the scalar twin at blocks of 512; the worst block of the
// shipped module after a loud passage stops.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_report.h"
#include "bench/bench_support.h"
#include "engine/programs.h"
#include "simd/isa.h"

// The twins are built with the tests (tests/integration); without them
// their rows say so.
#ifndef MORVOX_AVX2_PLUGIN_PATH
#define MORVOX_AVX2_PLUGIN_PATH ""
#endif
#ifndef MORVOX_SSE2_PLUGIN_PATH
#define MORVOX_SSE2_PLUGIN_PATH ""
#endif

namespace morvox::bench {

const std::vector<MeasuredModule>& measuredModules()
{
    static const std::vector<MeasuredModule> modules = [] {
        // The shipped module makes its choice with the same code as this
        // executable's copy of simd/, on the same processor; each twin takes
        // that level or its ceiling, whichever is lower.
        const simd::Isa best = simd::detectedIsa();
        const auto capped = [best](simd::Isa ceiling) { return simd::isaName(std::min(best, ceiling)); };
        const std::string& shipped = pluginPath();
        return std::vector<MeasuredModule>{
            {shipped.substr(shipped.find_last_of("/\\") + 1), shipped, simd::isaName(best), true},
            {"morvox-avx2.so", MORVOX_AVX2_PLUGIN_PATH, capped(simd::Isa::Avx2), true},
            {"morvox-sse2.so", MORVOX_SSE2_PLUGIN_PATH, capped(simd::Isa::Sse2), false},
        };
    }();
    return modules;
}

namespace {

/// The library of measuredModules()[index], loaded at its first use.
host::PluginLibrary& moduleLibrary(std::size_t index)
{
    static std::vector<std::unique_ptr<host::PluginLibrary>> libraries(measuredModules().size());
    if (!libraries[index])
        libraries[index] = std::make_unique<host::PluginLibrary>(measuredModules()[index].path);
    return *libraries[index];
}

host::PluginLibrary& morvoxLibrary()
{
    return moduleLibrary(0);
}

#ifdef MORVOX_SCALAR_PLUGIN_PATH
host::PluginLibrary& scalarLibrary()
{
    static host::PluginLibrary library(MORVOX_SCALAR_PLUGIN_PATH);
    return library;
}
#endif

}  // namespace

/// Host blocks of state.range(0) samples of the voice signal through one
/// instance, processReplacing, as in a host's audio thread.
void renderBlocks(benchmark::State& state, host::PluginLibrary& library, int program)
{
    const int block = static_cast<int>(state.range(0));
    auto plugin = openPrepared(library, block);
    if (!plugin) {
        state.SkipWithError(("cannot load " + library.error()).c_str());
        return;
    }
    if (program >= 0)
        plugin->setProgram(program);
    const std::vector<float>& input = voiceSignal();
    std::vector<float> out0(static_cast<std::size_t>(block)), out1(out0.size());
    std::size_t position = 0;
    const auto step = [&] {
        if (position + block > input.size())
            position = 0;
        plugin->processReplacing(input.data() + position, out0.data(), out1.data(), block);
        position += block;
    };
    for (int i = 0; i < 44100 / block + 1; ++i)  // one second to settle
        step();
    for (auto _ : state) {
        step();
        benchmark::DoNotOptimize(out0.data());
        benchmark::ClobberMemory();
    }
    state.counters["host_samples"] = block;
}

/// Per block index, the fastest of several identical runs (which removes
/// the other processes' interruptions), then the slowest block over the
/// median block. The signal is two seconds of voice followed by four of
/// silence, in blocks of state.range(0): decaying filter states, silence
/// after loud frames and the blocks that carry one compressor frame more
/// than others all show up here.
void worstBlock(benchmark::State& state, int program)
{
    const int block = static_cast<int>(state.range(0));
    const int blocks = static_cast<int>(6 * kHostRate) / block;
    const int loudBlocks = static_cast<int>(2 * kHostRate) / block;
    std::vector<float> signal(static_cast<std::size_t>(blocks) * block, 0.0f);
    std::copy_n(voiceSignal().begin(), static_cast<std::size_t>(loudBlocks) * block, signal.begin());
    std::vector<double> fastest(static_cast<std::size_t>(blocks), 1e30);
    std::vector<float> out0(static_cast<std::size_t>(block)), out1(out0.size());

    for (auto _ : state) {
        for (int repetition = 0; repetition < 7; ++repetition) {
            auto plugin = openPrepared(morvoxLibrary(), block);
            if (!plugin) {
                state.SkipWithError("cannot load the plug-in");
                return;
            }
            plugin->setProgram(program);
            for (int b = 0; b < blocks; ++b) {
                const auto start = std::chrono::steady_clock::now();
                plugin->processReplacing(signal.data() + static_cast<std::size_t>(b) * block, out0.data(), out1.data(),
                                         block);
                const auto stop = std::chrono::steady_clock::now();
                fastest[b] = std::min(fastest[b], std::chrono::duration<double, std::micro>(stop - start).count());
            }
        }
    }
    std::vector<double> sorted = fastest;
    std::sort(sorted.begin(), sorted.end());
    const double median = sorted[sorted.size() / 2];
    state.counters["worst_us"] = sorted.back();
    state.counters["median_us"] = median;
    state.counters["worst_over_median"] = sorted.back() / median;
}

void registerPluginBenchmarks()
{
    for (int block : kBlockSizes)
        registerPeerBenchmark(block);
    const std::vector<MeasuredModule>& modules = measuredModules();
    for (std::size_t index = 0; index < modules.size(); ++index) {
        if (modules[index].path.empty())
            continue;
        for (int block : kBlockSizes) {
            for (int program = 0; program < kProgramCount; ++program) {
                const std::string name = programBenchmark(modules[index], program);
                benchmark::RegisterBenchmark(
                    name.c_str(),
                    [index, program](benchmark::State& state) { renderBlocks(state, moduleLibrary(index), program); })
                    ->Arg(block)
                    ->UseRealTime()
                    ->MinTime(kMinSeconds)
                    ->Repetitions(kRepetitions);
            }
        }
    }
#ifdef MORVOX_SCALAR_PLUGIN_PATH
    for (int program = 0; program < kProgramCount; ++program) {
        const std::string name = std::string("scalar_module/") + kBuiltInPrograms[program].name;
        benchmark::RegisterBenchmark(
            name.c_str(), [program](benchmark::State& state) { renderBlocks(state, scalarLibrary(), program); })
            ->Arg(512)
            ->UseRealTime()
            ->MinTime(kMinSeconds)
            ->Repetitions(kRepetitions);
    }
#endif
    for (int program = 0; program < kProgramCount; ++program) {
        const std::string name = std::string("worst_block/") + kBuiltInPrograms[program].name;
        benchmark::RegisterBenchmark(name.c_str(), [program](benchmark::State& state) { worstBlock(state, program); })
            ->Arg(512)
            ->Iterations(1)
            ->UseRealTime();
    }
}

}  // namespace morvox::bench

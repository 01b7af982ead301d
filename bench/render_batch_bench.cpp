// morvox-render-bench: a batch of files rendered the way morvox-render
// renders them (render_job.h: files read, rendered by fresh plug-in
// instances and written), with one worker and with one worker per
// processor, in seconds of audio rendered per second of wall time.
// Options besides Google Benchmark's own: --plugin PATH (default: this
// build's morvox.so), --dir DIR (where the files go; default /dev/shm where
// there is one, so that the figures are the renderer's rather than the
// disk's, else the temporary folder), --verbose (Google Benchmark's own
// lines as well).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_report.h"
#include "tests/support/signals.h"
#include "tools/render/audio_file.h"
#include "tools/render/render_job.h"

namespace {

namespace fs = std::filesystem;
using namespace morvox;

constexpr int kFiles = 8;
constexpr int kSecondsPerFile = 10;
constexpr int kRate = 44100;
constexpr int kProgram = 5;  // a voice with the compressor: the whole chain
/// Repetitions of each worker count, interleaved in random order so that a
/// busy spell of a shared machine falls on both alike; the fastest counts.
constexpr int kRepetitions = 12;
constexpr double kMinSeconds = 0.2;

class QuietObserver final : public render::BatchObserver {
public:
    void progressed(double) override { }
    void finished(std::size_t, const render::RenderResult&) override { }
};

/// The batch: kFiles float WAV files of the voice-like signal in a folder
/// of their own, each rendered into an output beside it.
struct Batch {
    fs::path dir;
    std::vector<render::RenderJob> jobs;

    explicit Batch(const fs::path& parent)
    {
        dir = parent /
            ("morvox-render-bench-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
        fs::create_directories(dir);
        for (int i = 0; i < kFiles; ++i) {
            const std::string input = (dir / ("in-" + std::to_string(i) + ".wav")).string();
            const auto signal = test::voiceLike(kSecondsPerFile * kRate, kRate, 0.6, static_cast<std::uint32_t>(i + 1));
            std::string why;
            auto writer = render::AudioWriter::create(input, input, kRate, 1, why);
            if (!writer || !writer->write(signal.data(), static_cast<std::int64_t>(signal.size())) ||
                !writer->close()) {
                std::fprintf(stderr, "cannot write %s: %s\n", input.c_str(), why.c_str());
                std::exit(1);
            }
            jobs.push_back({input, (dir / ("out-" + std::to_string(i) + ".wav")).string(), kProgram});
        }
    }
    ~Batch() { fs::remove_all(dir); }
};

void renderBatch(benchmark::State& state, const host::PluginLibrary& library, const Batch& batch)
{
    const int workers = static_cast<int>(state.range(0));
    QuietObserver observer;
    const std::atomic<bool> stop{false};
    for (auto _ : state) {
        const auto results = render::renderBatch(library, batch.jobs, {}, workers, observer, stop);
        for (const auto& result : results) {
            if (!result.ok) {
                state.SkipWithError(result.error.c_str());
                return;
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    std::string pluginPath = MORVOX_PLUGIN_PATH;
    std::error_code error;
    fs::path parent = fs::is_directory("/dev/shm", error) ? fs::path("/dev/shm") : fs::temp_directory_path();
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    std::vector<char*> rest{argv[0], interleave};
    bool verbose = false;
    for (int i = 1; i < argc; ++i) {
        if (i + 1 < argc && std::strcmp(argv[i], "--plugin") == 0)
            pluginPath = argv[++i];
        else if (i + 1 < argc && std::strcmp(argv[i], "--dir") == 0)
            parent = argv[++i];
        else if (std::strcmp(argv[i], "--verbose") == 0)
            verbose = true;
        else
            rest.push_back(argv[i]);
    }
    int restCount = static_cast<int>(rest.size());
    benchmark::Initialize(&restCount, rest.data());
    if (benchmark::ReportUnrecognizedArguments(restCount, rest.data()))
        return 2;

    const host::PluginLibrary library(pluginPath);
    if (!library.ok()) {
        std::fprintf(stderr, "morvox-render-bench: cannot load %s: %s\n", pluginPath.c_str(), library.error().c_str());
        return 1;
    }
    const Batch batch(parent);
    const int processors = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    std::vector<int> workerCounts{1};
    if (processors > 1)
        workerCounts.push_back(processors);
    for (int workers : workerCounts)
        benchmark::RegisterBenchmark("render_batch",
                                     [&](benchmark::State& state) { renderBatch(state, library, batch); })
            ->Arg(workers)
            ->UseRealTime()
            ->MinTime(kMinSeconds)
            ->Repetitions(kRepetitions);

    bench::CollectingReporter reporter;
    std::ostringstream quiet;
    if (!verbose)
        reporter.SetOutputStream(&quiet);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\n== Batch rendering: %d files of %d s at 44.1 kHz, float WAV in and out of %s, program %d, "
                "%d processors (fastest of %d interleaved repetitions)\n",
                kFiles, kSecondsPerFile, parent.string().c_str(), kProgram, processors, kRepetitions);
    std::printf("%-8s %22s %14s\n", "workers", "s of audio per s", "x one worker");
    double single = 0.0;
    bool ok = true;
    for (int workers : workerCounts) {
        const auto found = reporter.results().find({"render_batch", workers});
        if (found == reporter.results().end())
            continue;  // filtered out
        if (!found->second.error.empty()) {
            std::printf("%-8d %22s\n", workers, found->second.error.c_str());
            ok = false;
            continue;
        }
        const double rate = kFiles * kSecondsPerFile / found->second.secondsPerIteration;
        if (workers == 1)
            single = rate;
        std::printf("%-8d %22.0f %14.2f\n", workers, rate, single > 0.0 ? rate / single : 0.0);
    }
    return ok ? 0 : 1;
}

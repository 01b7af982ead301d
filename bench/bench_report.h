// The benchmark run's summary: every result is collected while Google
// Benchmark prints its own lines, then one table puts every program of the
// shipped module and of its AVX2 and SSE2 twins next to the peer compressor,
// followed by the scalar twin's speed-up, the components on a
// per-host-sample scale, the worst-block ratios and the targets.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace morvox::bench {

/// A plug-in module measured program by program through the test host.
struct MeasuredModule {
    std::string label;     // its file name: the table's module column and the benchmarks' prefix
    std::string path;      // empty when this build has no such module
    std::string level;     // the SIMD level its kernels run at on this processor
    bool targets = false;  // held to the targets
};

/// The name of a module's benchmark of one program ("morvox.so/" and the program's name).
std::string programBenchmark(const MeasuredModule& module, int program);

/// The modules of the table, in its order: the shipped one (--plugin), the
/// twin with the levels above AVX2 compiled out, the twin without the levels
/// above SSE2. Filled at the first call, after the command line is read.
const std::vector<MeasuredModule>& measuredModules();

void registerPluginBenchmarks();
/// The peer compressor's benchmark, one per block size.
inline constexpr const char* kPeerBenchmark = "peer/lsp_compressor_mono";
void registerPeerBenchmark(int block);
void registerComponentBenchmarks();

/// Console output as usual, plus the fastest repetition of every benchmark
/// and its counters, keyed by name and argument ("program/" and a name, 512).
class CollectingReporter : public benchmark::ConsoleReporter {
public:
    struct Result {
        double secondsPerIteration = 0.0;
        std::map<std::string, double> counters;
        std::string error;
    };

    void ReportRuns(const std::vector<Run>& runs) override;
    const std::map<std::pair<std::string, long>, Result>& results() const { return results_; }

private:
    std::map<std::pair<std::string, long>, Result> results_;
};

/// Prints the summary of `modules` to `out`; returns false when a target is
/// missed or could not be measured.
bool printSummary(const CollectingReporter& reporter, const std::vector<MeasuredModule>& modules, std::FILE* out);

}  // namespace morvox::bench

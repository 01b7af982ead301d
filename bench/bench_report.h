// The benchmark run's summary: every result is collected while Google
// Benchmark prints its own lines, then one table puts the programs next to
// the peer compressor, the components on a per-host-sample scale and the
// worst-block ratios, with the targets.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace morvox::bench {

void registerPluginBenchmarks();
void registerPeerBenchmark(int block);
void registerComponentBenchmarks();

/// Console output as usual, plus the fastest repetition of every benchmark
/// and its counters, keyed by name and argument ("program/None", 512).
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

/// Prints the summary table to `out`; returns false when a target is missed.
bool printSummary(const CollectingReporter& reporter, std::FILE* out);

}  // namespace morvox::bench

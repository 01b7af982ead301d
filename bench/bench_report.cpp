#include "bench/bench_report.h"

#include <algorithm>
#include <cmath>

#include "bench/bench_support.h"
#include "engine/programs.h"

namespace morvox::bench {

void CollectingReporter::ReportRuns(const std::vector<Run>& runs)
{
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
        if (run.run_type != Run::RT_Iteration)
            continue;
        const std::string& args = run.run_name.args;
        const long arg = args.empty() ? 0 : std::stol(args.substr(args.find_last_of('/') + 1));
        Result& result = results_[{run.run_name.function_name, arg}];
        if (run.error_occurred) {
            result.error = run.error_message;
            continue;
        }
        const double seconds = run.real_accumulated_time / static_cast<double>(run.iterations);
        if (result.secondsPerIteration == 0.0 || seconds < result.secondsPerIteration) {
            result.secondsPerIteration = seconds;
            for (const auto& [name, counter] : run.counters)
                result.counters[name] = counter.value;
        }
    }
}

namespace {

constexpr double kSamplePeriodNs = 1e9 / kHostRate;

const CollectingReporter::Result* find(const CollectingReporter& reporter, const std::string& name, long arg)
{
    const auto it = reporter.results().find({name, arg});
    return it == reporter.results().end() || !it->second.error.empty() ? nullptr : &it->second;
}

double nsPerHostSample(const CollectingReporter::Result& result)
{
    const auto samples = result.counters.find("host_samples");
    return result.secondsPerIteration * 1e9 / (samples == result.counters.end() ? 1.0 : samples->second);
}

}  // namespace

bool printSummary(const CollectingReporter& reporter, std::FILE* out)
{
    bool met = true;
    std::fprintf(out, "\n== Morvox per host sample at 44.1 kHz (fastest of %d interleaved repetitions)\n", kRepetitions);
    std::fprintf(out, "%-14s", "program");
    for (int block : kBlockSizes)
        std::fprintf(out, " | %5d: ns/smp  x RT   /peer", block);
    std::fprintf(out, "\n");

    double worstWithout = 0.0, worstWith = 0.0;  // largest ratio to the peer at 512
    for (int program = -1; program < kProgramCount; ++program) {
        const std::string name = program < 0 ? "peer/lsp_compressor_mono"
                                             : std::string("program/") + kBuiltInPrograms[program].name;
        std::fprintf(out, "%-14s", program < 0 ? "LSP comp mono" : kBuiltInPrograms[program].name);
        for (int block : kBlockSizes) {
            const auto* result = find(reporter, name, block);
            const auto* peer = find(reporter, "peer/lsp_compressor_mono", block);
            if (!result) {
                std::fprintf(out, " | %27s", "n/a");
                continue;
            }
            const double ns = nsPerHostSample(*result);
            const double ratio = peer ? ns / nsPerHostSample(*peer) : NAN;
            std::fprintf(out, " | %12.2f %6.0f %6.2f", ns, kSamplePeriodNs / ns, ratio);
            if (program >= 0 && block == 512 && peer) {
                double& worst = kBuiltInPrograms[program].drc != 0 ? worstWith : worstWithout;
                worst = std::max(worst, ratio);
            }
        }
        std::fprintf(out, "\n");
    }
    if (const auto it = reporter.results().find({"peer/lsp_compressor_mono", 512});
        it != reporter.results().end() && !it->second.error.empty())
        std::fprintf(out, "peer skipped: %s\n", it->second.error.c_str());

    bool scalarRows = false;
    for (int program = 0; program < kProgramCount; ++program) {
        const auto* scalar = find(reporter, std::string("scalar_module/") + kBuiltInPrograms[program].name, 512);
        const auto* shipped = find(reporter, std::string("program/") + kBuiltInPrograms[program].name, 512);
        if (!scalar || !shipped)
            continue;
        if (!scalarRows)
            std::fprintf(out, "\n== Scalar twin module (SIMD compiled out) at 512: ns/smp, and how much faster the shipped module is\n");
        scalarRows = true;
        std::fprintf(out, "%-14s %8.2f  x %.1f\n", kBuiltInPrograms[program].name, nsPerHostSample(*scalar),
                     nsPerHostSample(*scalar) / nsPerHostSample(*shipped));
    }

    std::fprintf(out, "\n== Components (one 512-sample host block, or one 160-sample frame)\n");
    std::fprintf(out, "%-28s %12s %14s\n", "component", "ns/call", "ns/host smp");
    for (const auto& [key, result] : reporter.results()) {
        if (key.first.rfind("component/", 0) != 0 || !result.error.empty())
            continue;
        std::fprintf(out, "%-28s %12.1f %14.3f\n", key.first.substr(10).c_str(), result.secondsPerIteration * 1e9,
                     nsPerHostSample(result));
    }

    std::fprintf(out, "\n== Worst block / median block after loud-to-silence, blocks of 512 (fastest of 7 runs per block)\n");
    double worstBlockRatio = 0.0;
    for (int program = 0; program < kProgramCount; ++program) {
        const auto* result = find(reporter, std::string("worst_block/") + kBuiltInPrograms[program].name, 512);
        if (!result)
            continue;
        const double ratio = result->counters.at("worst_over_median");
        worstBlockRatio = std::max(worstBlockRatio, ratio);
        std::fprintf(out, "%-14s worst %8.1f us  median %8.1f us  ratio %5.2f\n", kBuiltInPrograms[program].name,
                     result->counters.at("worst_us"), result->counters.at("median_us"), ratio);
    }

    std::fprintf(out, "\n== Targets at blocks of 512\n");
    const auto verdict = [&](const char* what, double value, double limit) {
        const bool ok = value > 0.0 && value <= limit;
        met = met && ok;
        std::fprintf(out, "%-46s %6.2f (at most %.2f)  %s\n", what, value, limit, ok ? "met" : "MISSED");
    };
    if (worstWithout > 0.0 || worstWith > 0.0) {
        verdict("programs without compressor / peer, worst", worstWithout, 0.3);
        verdict("programs with compressor / peer, worst", worstWith, 0.4);
    } else {
        std::fprintf(out, "no peer measurement: ratios to the peer not available\n");
    }
    verdict("worst block / median block, worst program", worstBlockRatio, 3.0);
    return met;
}

}  // namespace morvox::bench

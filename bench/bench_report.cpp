/*
 * Boils the repetitions of each benchmark down to one stored result, then derives every printed
 * figure and the pass or fail answer from that store. ReportRuns fills the map while the
 * benchmarks run, so printSummary has to come after the run and only reads it. The helpers in
 * between look results up by name and argument and return an empty optional or null when a
 * measurement is missing or failed. That absence travels through the ratios and the worst-program
 * search up to the verdicts, where it counts as a miss.
 */
#include "bench/bench_report.h"

#include <algorithm>
#include <fstream>
#include <optional>
#include <thread>

#include "bench/bench_support.h"
#include "engine/programs.h"

namespace morvox::bench {

// May be called repeatedly for the same benchmark: each call merges its runs into the entry
// already stored, so the order in which interleaved repetitions arrive does not matter.
void CollectingReporter::ReportRuns(const std::vector<Run>& runs)
{
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
        // With repetitions the library also reports aggregates such as mean and standard
        // deviation. Let in here, a small standard deviation would pass for the fastest
        // repetition.
        if (run.run_type != Run::RT_Iteration)
            continue;
        const std::string& args = run.run_name.args;
        // Keeps the last argument only: "512" gives 512 because npos + 1 wraps to 0, and "0/2"
        // gives 2. Benchmarks that differ only in an earlier argument therefore need different
        // names, as the down and up converters have. The arguments must be plain numbers, or stol
        // throws.
        const long arg = args.empty() ? 0 : std::stol(args.substr(args.find_last_of('/') + 1));
        Result& result = results_[{run.run_name.function_name, arg}];
        // One failed repetition marks the whole entry: find() then hides it even if other
        // repetitions were timed.
        if (run.error_occurred) {
            result.error = run.error_message;
            continue;
        }
        // The accumulated time is in seconds over all iterations: 0.1 s in 2000 iterations is 50
        // us each.
        const double seconds = run.real_accumulated_time / static_cast<double>(run.iterations);
        // Zero means that nothing has been stored yet, so the first good repetition is always
        // taken.
        if (result.secondsPerIteration == 0.0 || seconds < result.secondsPerIteration) {
            result.secondsPerIteration = seconds;
            // Counters are replaced together with the time, so that both describe the same
            // repetition.
            for (const auto& [name, counter] : run.counters)
                result.counters[name] = counter.value;
        }
    }
}

// Printing and lookup both depend on this exact spelling: a benchmark registered under another
// name would read as not measured. The program index is not checked and must be below
// kProgramCount.
std::string programBenchmark(const MeasuredModule& module, int program)
{
    return module.label + "/" + kBuiltInPrograms[program].name;
}

namespace {

// About 22676 ns at 44.1 kHz. Divided by a cost per sample it gives the speed in multiples of real
// time: 100 ns per sample is about 227 times.
constexpr double kSamplePeriodNs = 1e9 / kHostRate;

// The targets, for the shipped module and the AVX2 twin: at blocks of 512
// a program without the compressor costs at most 0.30 of the peer and one
// with it at most 0.40; at blocks of 64 no program costs more than 1.5 times
// its own cost at 512. For the shipped module also: after loud-to-silence
// the slowest block of 512 takes at most 3 times the median one.
constexpr int kTargetBlock = 512;
constexpr double kWithoutCompressorLimit = 0.30;
constexpr double kWithCompressorLimit = 0.40;
constexpr int kSmallBlock = 64;
constexpr double kSmallBlockLimit = 1.5;
constexpr double kWorstBlockLimit = 3.0;

// A missing entry and a failed one both give null. The pointer leads into the reporter's own map,
// so it must not outlive the reporter.
const CollectingReporter::Result* find(const CollectingReporter& reporter, const std::string& name, long arg)
{
    const auto it = reporter.results().find({name, arg});
    return it == reporter.results().end() || !it->second.error.empty() ? nullptr : &it->second;
}

// For example, 51.2 us per iteration with host_samples at 512 is 100 ns. Without that counter the
// divisor is 1 and the result is the time of a whole iteration.
double nsPerHostSample(const CollectingReporter::Result& result)
{
    const auto samples = result.counters.find("host_samples");
    return result.secondsPerIteration * 1e9 / (samples == result.counters.end() ? 1.0 : samples->second);
}

/// Nanoseconds per host sample of one benchmark, when it ran without error.
std::optional<double> nsAt(const CollectingReporter& reporter, const std::string& name, long block)
{
    const auto* result = find(reporter, name, block);
    return result ? std::optional<double>(nsPerHostSample(*result)) : std::nullopt;
}

/// The processor as /proc/cpuinfo names its first one, with the family and
/// model numbers (a virtual machine's model name is often generic), and the
/// number of logical processors.
std::string processorDescription()
{
    // A blank line ends the first processor's entry, so the loop stops there. If the file can't be
    // opened the loop never starts and the fallback text below is used.
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line, name, family, model;
    while (std::getline(cpuinfo, line) && !line.empty()) {
        const auto colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        // Cuts the padding before the colon, since "model name" is followed by a tab. The names
        // are then compared whole, which keeps "model" apart from "model name".
        const std::string key = line.substr(0, line.find_last_not_of(" \t", colon - 1) + 1);
        // Skips the colon and the space after it. The length test covers a line that ends at the
        // colon, where substr would throw.
        const std::string value = colon + 2 <= line.size() ? line.substr(colon + 2) : "";
        if (key == "model name")
            name = value;
        else if (key == "cpu family")
            family = value;
        else if (key == "model")
            model = value;
    }
    std::string description = name.empty() ? "unknown processor (no model name in /proc/cpuinfo)" : name;
    if (!family.empty() && !model.empty())
        description += " (family " + family + ", model " + model + ")";
    return description + ", " + std::to_string(std::thread::hardware_concurrency()) + " logical processors";
}

/// A benchmark's cost over the peer's at the same block.
std::optional<double> overPeer(const CollectingReporter& reporter, const std::string& name, long block)
{
    // Both sides must have run at this same block size. 30 ns against the peer's 100 ns gives
    // 0.30.
    const auto ns = nsAt(reporter, name, block);
    const auto peer = nsAt(reporter, kPeerBenchmark, block);
    return ns && peer ? std::optional<double>(*ns / *peer) : std::nullopt;
}

/// A benchmark's cost at blocks of 64 over its own cost at 512.
std::optional<double> smallOverTarget(const CollectingReporter& reporter, const std::string& name)
{
    // Work done once per block is spread over an eighth of the samples at 64, which pushes this
    // ratio above 1: 12 ns against 10 ns gives 1.20.
    const auto small = nsAt(reporter, name, kSmallBlock);
    const auto target = nsAt(reporter, name, kTargetBlock);
    return small && target ? std::optional<double>(*small / *target) : std::nullopt;
}

/// One row of the table: each block size's ns per host sample, times real
/// time and ratio to the peer, then the cost at 64 over the cost at 512.
void printRow(std::FILE* out, const CollectingReporter& reporter, const char* module, const char* program,
              const std::string& name)
{
    std::fprintf(out, "%-15s %-14s", module, program);
    // A missing peer blanks only the ratio, while a missing measurement of the row itself blanks
    // the whole cell. The peer's own row shows 1.00.
    for (int block : kBlockSizes) {
        const auto ns = nsAt(reporter, name, block);
        const auto ratio = overPeer(reporter, name, block);
        if (!ns)
            std::fprintf(out, " | %27s", "n/a");
        else if (!ratio)
            std::fprintf(out, " | %12.2f %6.0f %6s", *ns, kSamplePeriodNs / *ns, "n/a");
        else
            std::fprintf(out, " | %12.2f %6.0f %6.2f", *ns, kSamplePeriodNs / *ns, *ratio);
    }
    if (const auto ratio = smallOverTarget(reporter, name))
        std::fprintf(out, " | %6.2f\n", *ratio);
    else
        std::fprintf(out, " | %6s\n", "n/a");
}

/// Why a benchmark did not run, if it reported an error at some block.
std::optional<std::string> errorOf(const CollectingReporter& reporter, const std::string& name)
{
    // Reads the map directly because find() hides entries that carry an error. The first failing
    // block size supplies the message.
    for (int block : kBlockSizes) {
        const auto it = reporter.results().find({name, block});
        if (it != reporter.results().end() && !it->second.error.empty())
            return it->second.error;
    }
    return std::nullopt;
}

/// The largest value over the programs that `which` selects, and its
/// program; nothing when one of them has no value.
struct Worst {
    double value = 0.0;
    int program = -1;
};

// A selected program without a value empties the whole answer, so a partly measured set can't meet
// a target. The selection must hold at least one program, because callers use the returned index
// to look up a name.
template <typename Which, typename Value>
std::optional<Worst> worstProgram(Which which, Value value)
{
    Worst worst;
    for (int program = 0; program < kProgramCount; ++program) {
        if (!which(program))
            continue;
        const std::optional<double> v = value(program);
        if (!v)
            return std::nullopt;
        // The first selected program is taken whatever its value. On a tie the earlier one stays:
        // 0.21, 0.28, 0.28 reports the second.
        if (worst.program < 0 || *v > worst.value)
            worst = {*v, program};
    }
    return worst;
}

}  // namespace

// The list must not be empty, and its first module must be the shipped one: the scalar comparison
// and the worst-block target refer to it.
bool printSummary(const CollectingReporter& reporter, const std::vector<MeasuredModule>& modules, std::FILE* out)
{
    std::fprintf(out, "\n== Processor: %s\n", processorDescription().c_str());
    std::fprintf(out, "   %s chose the %s kernels here", modules.front().label.c_str(), modules.front().level.c_str());
    for (std::size_t i = 1; i < modules.size(); ++i) {
        if (!modules[i].path.empty())
            std::fprintf(out, "; %s runs %s", modules[i].label.c_str(), modules[i].level.c_str());
    }
    std::fprintf(out, "\n");

    std::fprintf(out,
                 "\n== Whole plug-in per host sample at 44.1 kHz: ns, times real time, ratio to the peer at the same"
                 " block;\n   64/512 is a program's cost at 64 over its own at 512 (fastest of %d interleaved"
                 " repetitions)\n",
                 kRepetitions);
    std::fprintf(out, "%-15s %-14s", "module", "program");
    for (int block : kBlockSizes)
        std::fprintf(out, " | %5d: ns/smp   x RT  /peer", block);
    std::fprintf(out, " | 64/512\n");
    printRow(out, reporter, "peer", "LSP comp mono", kPeerBenchmark);
    for (const MeasuredModule& module : modules) {
        if (module.path.empty()) {
            std::fprintf(out, "%-15s not in this build (the twins are built with BUILD_TESTING=ON)\n",
                         module.label.c_str());
            continue;
        }
        for (int program = 0; program < kProgramCount; ++program)
            printRow(out, reporter, module.label.c_str(), kBuiltInPrograms[program].name,
                     programBenchmark(module, program));
    }
    if (const auto error = errorOf(reporter, kPeerBenchmark))
        std::fprintf(out, "peer skipped: %s\n", error->c_str());
    // Program 0 speaks for its module, so a module that could not run at all gives one line
    // instead of one per program.
    for (const MeasuredModule& module : modules) {
        if (const auto error = errorOf(reporter, programBenchmark(module, 0)))
            std::fprintf(out, "%s skipped: %s\n", module.label.c_str(), error->c_str());
    }

    const MeasuredModule& shipped = modules.front();
    bool scalarRows = false;
    for (int program = 0; program < kProgramCount; ++program) {
        const std::string scalarName = std::string("scalar_module/") + kBuiltInPrograms[program].name;
        const auto scalar = nsAt(reporter, scalarName, kTargetBlock);
        const auto fast = nsAt(reporter, programBenchmark(shipped, program), kTargetBlock);
        if (!scalar || !fast)
            continue;
        // The heading waits for the first program measured in both modules, so a run without the
        // scalar twin prints no empty section. 200 ns against 25 ns prints x 8.0.
        if (!scalarRows)
            std::fprintf(out, "\n== Scalar twin module (SIMD compiled out) at 512: ns/smp, and how much faster %s is\n",
                         shipped.label.c_str());
        scalarRows = true;
        std::fprintf(out, "%-14s %8.2f  x %.1f\n", kBuiltInPrograms[program].name, *scalar, *scalar / *fast);
    }

    std::fprintf(out, "\n== Components (one 512-sample host block, or one 160-sample frame)\n");
    std::fprintf(out, "%-28s %12s %14s\n", "component", "ns/call", "ns/host smp");
    // Rows come in the map's key order, not in the order they ran. The prefix tested here is the
    // 10 characters cut off below, and the argument can be left out because the names already
    // carry the SIMD level or filter type.
    for (const auto& [key, result] : reporter.results()) {
        if (key.first.rfind("component/", 0) != 0 || !result.error.empty())
            continue;
        std::fprintf(out, "%-28s %12.1f %14.3f\n", key.first.substr(10).c_str(), result.secondsPerIteration * 1e9,
                     nsPerHostSample(result));
    }

    std::fprintf(out,
                 "\n== Worst block / median block of %s after loud-to-silence, blocks of 512 (fastest of 7 runs"
                 " per block)\n",
                 shipped.label.c_str());
    const auto worstBlock = [&](int program) -> const CollectingReporter::Result* {
        return find(reporter, std::string("worst_block/") + kBuiltInPrograms[program].name, 512);
    };
    for (int program = 0; program < kProgramCount; ++program) {
        // at() throws when a counter is absent, so a worst-block benchmark that reports no error
        // must set all three.
        if (const auto* result = worstBlock(program))
            std::fprintf(out, "%-14s worst %8.1f us  median %8.1f us  ratio %5.2f\n", kBuiltInPrograms[program].name,
                         result->counters.at("worst_us"), result->counters.at("median_us"),
                         result->counters.at("worst_over_median"));
    }

    std::fprintf(out, "\n== Targets on this processor (worst program; n/a: not measured, which counts as missed)\n");
    std::fprintf(out, "%-15s %-40s %6s  %-12s %8s\n", "module", "target", "worst", "program", "limit");
    bool met = true;
    const auto verdict = [&](const MeasuredModule& module, const char* what, const std::optional<Worst>& worst,
                             double limit) {
        // The limit itself still passes. The comparison uses the unrounded value, so 0.304 against
        // 0.30 is missed although the table prints 0.30.
        const bool ok = worst && worst->value <= limit;
        // One miss keeps the result false, yet the remaining targets are still judged and printed.
        met = met && ok;
        if (worst)
            std::fprintf(out, "%-15s %-40s %6.2f  %-12s %8.2f  %s\n", module.label.c_str(), what, worst->value,
                         kBuiltInPrograms[worst->program].name, limit, ok ? "met" : "MISSED");
        else
            std::fprintf(out, "%-15s %-40s %6s  %-12s %8.2f  MISSED\n", module.label.c_str(), what, "n/a", "", limit);
    };
    // This and the next test are opposites, so each program is held to exactly one of the two peer
    // limits.
    const auto withCompressor = [](int program) { return kBuiltInPrograms[program].drc != 0; };
    const auto withoutCompressor = [](int program) { return kBuiltInPrograms[program].drc == 0; };
    const auto every = [](int) { return true; };
    for (const MeasuredModule& module : modules) {
        if (!module.targets)
            continue;
        const auto toPeer = [&](int program) {
            return overPeer(reporter, programBenchmark(module, program), kTargetBlock);
        };
        const auto smallBlocks = [&](int program) {
            return smallOverTarget(reporter, programBenchmark(module, program));
        };
        verdict(module, "512: without compressor / peer", worstProgram(withoutCompressor, toPeer),
                kWithoutCompressorLimit);
        verdict(module, "512: with compressor / peer", worstProgram(withCompressor, toPeer), kWithCompressorLimit);
        verdict(module, "64: cost / own cost at 512", worstProgram(every, smallBlocks), kSmallBlockLimit);
    }
    // Judged over every program, with or without the compressor; one program lacking a worst-block
    // result makes the target missed.
    verdict(shipped, "512: worst block / median block",
            worstProgram(every,
                         [&](int program) {
                             const auto* result = worstBlock(program);
                             return result ? std::optional<double>(result->counters.at("worst_over_median"))
                                           : std::nullopt;
                         }),
            kWorstBlockLimit);
    return met;
}

}  // namespace morvox::bench

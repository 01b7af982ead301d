// morvox-bench: every benchmark in one run, then the summary table.
// Options besides Google Benchmark's own: --plugin PATH (the module in the
// shipped module's place; default: this build's morvox.so, the twins always
// come from this build), --peer PATH (default: the Debian location of the
// LSP Compressor Mono VST 2 module), --verbose (Google Benchmark's own lines
// as well as the table). Exit status 0 when every target is met, 3 when one
// is missed or could not be measured, 2 on an unknown option.
#include <benchmark/benchmark.h>

#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_report.h"
#include "bench/bench_support.h"

namespace morvox::bench {

std::string& pluginPath()
{
    static std::string path = MORVOX_PLUGIN_PATH;
    return path;
}

std::string& peerPath()
{
    static std::string path = "/usr/lib/vst/lsp-plugins/compressor-mono.so";
    return path;
}

}  // namespace morvox::bench

int main(int argc, char** argv)
{
    // Repetitions interleaved in random order unless the command line says
    // otherwise (a later flag wins).
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    std::vector<char*> rest{argv[0], interleave};
    bool verbose = false;
    for (int i = 1; i < argc; ++i) {
        if (i + 1 < argc && std::strcmp(argv[i], "--plugin") == 0)
            morvox::bench::pluginPath() = argv[++i];
        else if (i + 1 < argc && std::strcmp(argv[i], "--peer") == 0)
            morvox::bench::peerPath() = argv[++i];
        else if (std::strcmp(argv[i], "--verbose") == 0)
            verbose = true;
        else
            rest.push_back(argv[i]);
    }
    int restCount = static_cast<int>(rest.size());
    benchmark::Initialize(&restCount, rest.data());
    if (benchmark::ReportUnrecognizedArguments(restCount, rest.data()))
        return 2;

    morvox::bench::registerPluginBenchmarks();
    morvox::bench::registerComponentBenchmarks();
    morvox::bench::CollectingReporter reporter;
    std::ostringstream quiet;  // the per-run lines, unless --verbose
    if (!verbose)
        reporter.SetOutputStream(&quiet);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const bool met = morvox::bench::printSummary(reporter, morvox::bench::measuredModules(), stdout);
    benchmark::Shutdown();
    return met ? 0 : 3;
}

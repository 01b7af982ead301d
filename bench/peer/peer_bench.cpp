// The peer: a float compressor plug-in (LSP Compressor Mono, VST 2) loaded
// through the same test host and fed the same signal in the same blocks, so
// that one run gives Morvox's cost relative to a compressor of its class.
// bench/run.sh installs it (Debian package lsp-plugins-vst) when missing;
// without it these benchmarks skip with a message.
#include <benchmark/benchmark.h>

#include "bench/bench_report.h"
#include "bench/bench_support.h"

namespace morvox::bench {

namespace {

host::PluginLibrary& peerLibrary()
{
    static host::PluginLibrary library(peerPath());
    return library;
}

}  // namespace

void registerPeerBenchmark(int block)
{
    benchmark::RegisterBenchmark(kPeerBenchmark,
                                 [](benchmark::State& state) {
                                     if (!peerLibrary().ok()) {
                                         state.SkipWithError(("peer compressor not available (" +
                                                              peerLibrary().error() +
                                                              "); install the Debian package lsp-plugins-vst")
                                                                 .c_str());
                                         return;
                                     }
                                     renderBlocks(state, peerLibrary(), -1);  // its default settings
                                 })
        ->Arg(block)
        ->UseRealTime()
        ->MinTime(kMinSeconds)
        ->Repetitions(kRepetitions);
}

}  // namespace morvox::bench

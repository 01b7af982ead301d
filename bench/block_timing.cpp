// The native figures beside the browser's (web/bench/run.mjs): ns per host
// sample per program for a VST 2 module, in blocks of 128 (Web Audio's
// render quantum), measured as the browser page measures the WebAssembly
// engine: a new instance per program, one pass over the input to settle,
// then the fastest of REPEATS passes over the whole input.
//
//   morvox-block-timing MODULE INPUT.f32 [REPEATS]
//
// INPUT.f32 is raw 32-bit floats. Prints one line per program: its index,
// its name and ns per host sample.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/host/plugin_host.h"

int main(int argc, char** argv)
{
    using namespace morvox::host;
    if (argc < 3) {
        std::fprintf(stderr, "usage: morvox-block-timing MODULE INPUT.f32 [REPEATS]\n");
        return 2;
    }
    const int repeats = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
    std::vector<float> input;
    if (std::FILE* file = std::fopen(argv[2], "rb")) {
        float chunk[4096];
        std::size_t got = 0;
        while ((got = std::fread(chunk, sizeof(float), 4096, file)) > 0)
            input.insert(input.end(), chunk, chunk + got);
        std::fclose(file);
    }
    constexpr int kQuantum = 128;
    input.resize(input.size() / kQuantum * kQuantum);
    if (input.empty()) {
        std::fprintf(stderr, "morvox-block-timing: no samples in %s\n", argv[2]);
        return 1;
    }
    const PluginLibrary library(argv[1]);
    if (!library.ok()) {
        std::fprintf(stderr, "morvox-block-timing: %s\n", library.error().c_str());
        return 1;
    }
    std::vector<float> out0(kQuantum), out1(kQuantum);
    for (int program = 0; program < 8; ++program) {
        PluginInstance plugin(library.instantiate());
        plugin.dispatch(effOpen);
        plugin.dispatch(effSetSampleRate, 0, 0, nullptr, 44100.0f);
        plugin.dispatch(effSetBlockSize, 0, kQuantum);
        plugin.setProgram(program);
        plugin.resume();
        double best = 1e30;
        for (int pass = 0; pass <= repeats; ++pass) {
            const auto start = std::chrono::steady_clock::now();
            for (std::size_t at = 0; at < input.size(); at += kQuantum)
                plugin.processReplacing(input.data() + at, out0.data(), out1.data(), kQuantum);
            const std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
            if (pass > 0)  // the first pass settles
                best = std::min(best, took.count() / static_cast<double>(input.size()));
        }
        std::printf("%d %s %.2f\n", program, plugin.programName().c_str(), best);
        plugin.suspend();
    }
    return 0;
}

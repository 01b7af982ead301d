// morvox-count: a fixed render for instruction counting. For each of the
// eight programs it renders half a second to settle, zeroes callgrind's
// counters, renders the measured stretch and dumps the counters under the
// program's name; bench/callgrind.sh reads the dumps. Outside valgrind the
// requests do nothing and this is just a render.
//
// usage: morvox-count [--plugin PATH] [--seconds S] [--block N]
#include <valgrind/callgrind.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/signals.h"
#include "tools/host/plugin_host.h"

int main(int argc, char** argv)
{
    std::string path = MORVOX_PLUGIN_PATH;
    double seconds = 2.0;
    int block = 512;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--plugin") == 0)
            path = argv[i + 1];
        else if (std::strcmp(argv[i], "--seconds") == 0)
            seconds = std::atof(argv[i + 1]);
        else if (std::strcmp(argv[i], "--block") == 0)
            block = std::atoi(argv[i + 1]);
    }
    morvox::host::PluginLibrary library(path);
    if (!library.ok()) {
        std::fprintf(stderr, "morvox-count: %s\n", library.error().c_str());
        return 1;
    }
    const int settle = 22050 / block;
    const int measured = static_cast<int>(seconds * 44100.0) / block;
    const std::vector<float> input = morvox::test::voiceLike((settle + measured) * block, 44100.0, 0.6, 11);
    std::vector<float> out0(static_cast<std::size_t>(block)), out1(out0.size());

    for (int program = 0; program < 8; ++program) {
        AEffect* effect = library.instantiate();
        if (!effect) {
            std::fprintf(stderr, "morvox-count: the plug-in refused to load\n");
            return 1;
        }
        morvox::host::PluginInstance plugin(effect);
        plugin.setProgram(program);
        const float* in = input.data();
        for (int b = 0; b < settle; ++b, in += block)
            plugin.processReplacing(in, out0.data(), out1.data(), block);
        CALLGRIND_ZERO_STATS;
        for (int b = 0; b < measured; ++b, in += block)
            plugin.processReplacing(in, out0.data(), out1.data(), block);
        const std::string name = "program " + std::to_string(program) + " " + plugin.programName() + " samples " +
            std::to_string(measured * block);
        CALLGRIND_DUMP_STATS_AT(name.c_str());
    }
    return 0;
}

// The VST 2 module's render of a recorded input, the oracle of the browser
// tests (tools/ci/stages/80-web.sh): raw 32-bit little-endian floats in,
// processed in blocks of 128 host samples (Web Audio's render quantum)
// through a new instance of the module, the first output channel written
// out as raw floats. Program changes fall on block starts, made before
// that block as a host makes them.
//
//   reference_render MODULE INPUT.f32 OUTPUT.f32 PROGRAM [BLOCK:PROGRAM...]
//
// The rate is 44100 Hz; the module's output does not depend on it.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "tools/host/plugin_host.h"

namespace {

constexpr int kQuantum = 128;

[[noreturn]] void fail(const std::string& message, int status = 1)
{
    std::fprintf(stderr, "reference_render: %s\n", message.c_str());
    std::exit(status);
}

int parseInt(const std::string& text, const char* what)
{
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || value < 0 || value > 1000000000)
        fail(std::string("bad ") + what + " '" + text + "'", 2);
    return static_cast<int>(value);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 5)
        fail("usage: reference_render MODULE INPUT.f32 OUTPUT.f32 PROGRAM [BLOCK:PROGRAM...]", 2);
    const int program = parseInt(argv[4], "program");
    std::map<int, int> changes;  // block index -> program
    for (int i = 5; i < argc; ++i) {
        const std::string change = argv[i];
        const auto colon = change.find(':');
        if (colon == std::string::npos)
            fail("bad change '" + change + "' (BLOCK:PROGRAM)", 2);
        changes[parseInt(change.substr(0, colon), "block")] = parseInt(change.substr(colon + 1), "program");
    }

    std::vector<float> input;
    if (std::FILE* file = std::fopen(argv[2], "rb")) {
        float chunk[4096];
        std::size_t got = 0;
        while ((got = std::fread(chunk, sizeof(float), 4096, file)) > 0)
            input.insert(input.end(), chunk, chunk + got);
        std::fclose(file);
    } else {
        fail(std::string("cannot read ") + argv[2]);
    }

    const morvox::host::PluginLibrary library(argv[1]);
    if (!library.ok())
        fail(library.error());
    morvox::host::PluginInstance plugin(library.instantiate());
    if (!plugin.effect())
        fail(std::string("no instance of ") + argv[1]);
    plugin.dispatch(effOpen);
    plugin.dispatch(effSetSampleRate, 0, 0, nullptr, 44100.0f);
    plugin.dispatch(effSetBlockSize, 0, kQuantum);
    plugin.setProgram(program);
    plugin.resume();

    std::vector<float> output(input.size());
    std::vector<float> second(kQuantum);
    for (std::size_t start = 0, block = 0; start < input.size(); start += kQuantum, ++block) {
        if (const auto change = changes.find(static_cast<int>(block)); change != changes.end())
            plugin.setProgram(change->second);
        const int n = static_cast<int>(std::min<std::size_t>(kQuantum, input.size() - start));
        plugin.processReplacing(input.data() + start, output.data() + start, second.data(), n);
    }
    plugin.suspend();
    plugin.close();

    std::FILE* file = std::fopen(argv[3], "wb");
    if (!file || std::fwrite(output.data(), sizeof(float), output.size(), file) != output.size() ||
        std::fclose(file) != 0)
        fail(std::string("cannot write ") + argv[3]);
    return 0;
}

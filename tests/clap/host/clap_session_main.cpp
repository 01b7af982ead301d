// Renders the fixed session (clap_host.h) through a CLAP module and writes
// every output sample to a file, to compare two builds bit for bit: the
// Windows module running under wine against the Linux one.
//
//   morvox-clap-session MODULE.clap OUTPUT.raw
//
// Prints the plug-in's name, id and version, the session's length and a
// 64-bit FNV-1a hash over the output (each sample as 4 little-endian
// bytes); the file holds the same bytes.
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "tests/clap/host/clap_host.h"

int main(int argc, char** argv)
{
    using namespace morvox::test;
    if (argc != 3) {
        std::fprintf(stderr, "usage: morvox-clap-session MODULE.clap OUTPUT.raw\n");
        return 2;
    }
    const ClapModule module(argv[1]);
    if (!module.ok()) {
        std::fprintf(stderr, "morvox-clap-session: %s\n", module.error().c_str());
        return 1;
    }
    ClapInstance instance(module);
    if (!instance.ok() || !instance.activate(44100.0, kSessionMaxFrames) || !instance.startProcessing()) {
        std::fprintf(stderr, "morvox-clap-session: no running instance of %s\n", kClapPluginId);
        return 1;
    }
    const auto steps = fixedSession();
    const auto input = sessionInput(sessionFrames(steps));
    std::vector<float> output;
    if (!playSession(instance, steps, input, output, 44100.0)) {
        std::fprintf(stderr, "morvox-clap-session: a call of the session failed\n");
        return 1;
    }

    std::vector<unsigned char> bytes(4 * output.size());
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (std::size_t i = 0; i < output.size(); ++i) {
        std::uint32_t bits = 0;
        std::memcpy(&bits, &output[i], sizeof bits);
        for (int b = 0; b < 4; ++b) {
            bytes[4 * i + b] = static_cast<unsigned char>(bits >> (8 * b));
            hash = (hash ^ bytes[4 * i + b]) * 0x100000001b3ull;
        }
    }
    std::FILE* file = std::fopen(argv[2], "wb");
    if (!file || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() || std::fclose(file) != 0) {
        std::fprintf(stderr, "morvox-clap-session: cannot write %s\n", argv[2]);
        return 1;
    }
    const clap_plugin_descriptor* descriptor = instance.plugin()->desc;
    std::printf("plugin  %s (%s) %s\n", descriptor->name, descriptor->id, descriptor->version);
    std::printf("session %zu steps, %zu frames, restarts requested %d\n", steps.size(), output.size(),
                instance.restartRequests());
    std::printf("fnv1a   %016" PRIx64 "\n", hash);
    return 0;
}

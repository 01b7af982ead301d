// Renders the fixed session (vst3_host.h) through a morvox.vst3 bundle and
// writes every output sample to a file, to compare two builds bit for bit:
// the Windows bundle running under wine against the Linux one.
//
//   morvox-vst3-session BUNDLE.vst3 OUTPUT.raw
//
// Prints the class's name and version, the session's length, the restart
// requests and a 64-bit FNV-1a hash over the output (each sample as 4
// little-endian bytes); the file holds the same bytes.
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "tests/vst3/host/vst3_host.h"

int main(int argc, char** argv)
{
    using namespace morvox::vst3test;
    if (argc != 3) {
        std::fprintf(stderr, "usage: morvox-vst3-session BUNDLE.vst3 OUTPUT.raw\n");
        return 2;
    }
    const Vst3Module module(argv[1]);
    if (!module.ok()) {
        std::fprintf(stderr, "morvox-vst3-session: %s\n", module.error().c_str());
        return 1;
    }
    PClassInfo2 info{};
    void* object = nullptr;
    IPluginFactory2* factory2 = nullptr;
    if (module.factory()->queryInterface(kIPluginFactory2Iid.bytes, &object) == kResultOk)
        factory2 = static_cast<IPluginFactory2*>(object);
    if (!factory2 || factory2->getClassInfo2(0, &info) != kResultOk) {
        std::fprintf(stderr, "morvox-vst3-session: no class information\n");
        return 1;
    }
    factory2->release();
    Vst3Instance instance(module);
    if (!instance.ok() || !instance.start(44100.0, kSessionMaxSamples)) {
        std::fprintf(stderr, "morvox-vst3-session: no running instance\n");
        return 1;
    }
    const auto steps = fixedSession();
    const auto input = sessionInput(sessionFrames(steps));
    std::vector<float> output;
    if (!playSession(instance, steps, input, output)) {
        std::fprintf(stderr, "morvox-vst3-session: a call of the session failed\n");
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
        std::fprintf(stderr, "morvox-vst3-session: cannot write %s\n", argv[2]);
        return 1;
    }
    std::printf("plugin  %s %s (%s)\n", info.name, info.version, info.subCategories);
    std::printf("session %zu steps, %zu frames, restarts requested %d, latency %u\n", steps.size(), output.size(),
                instance.restartRequests(), instance.processor()->getLatencySamples());
    std::printf("fnv1a   %016" PRIx64 "\n", hash);
    return 0;
}

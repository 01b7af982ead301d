// The shipped plug-in (SIMD kernels chosen at run time) against its test-only
// twins (the same sources with the levels above scalar, SSE2 or AVX2
// compiled out), each loaded and driven as a host drives them: every
// program, long random and voice-like signals, loud and quiet, in blocks of
// many sizes, must come out bit for bit the same.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/programs.h"
#include "tests/support/plugin_fixture.h"
#include "tests/support/signals.h"

namespace morvox::test {
namespace {

struct Signal {
    const char* name;
    std::vector<float> samples;
};

std::vector<Signal> signals()
{
    constexpr int kLength = 4 * 44100;
    std::vector<Signal> list;
    list.push_back({"voice", voiceLike(kLength, 44100.0, 0.6, 3)});
    list.push_back({"quiet voice", voiceLike(kLength, 44100.0, 0.003, 4)});
    list.push_back({"white noise", whiteNoise(kLength, 0.9, 5)});
    // Loud passages with silence between them, past full scale at times.
    std::vector<float> bursts = whiteNoise(kLength, 1.3, 6);
    for (std::size_t i = 0; i < bursts.size(); ++i) {
        if ((i / 20000) % 2 == 1)
            bursts[i] = 0.0f;
    }
    list.push_back({"bursts", bursts});
    return list;
}

class TwinModule : public ::testing::TestWithParam<const char*> { };

TEST_P(TwinModule, EveryProgramGivesTheSameBitsAsTheShippedModule)
{
    ASSERT_TRUE(pluginLibrary().ok()) << pluginLibrary().error();
    host::PluginLibrary twin(std::string(MORVOX_TWIN_DIR) + "/morvox-" + GetParam() + ".so");
    ASSERT_TRUE(twin.ok()) << twin.error();
    const std::vector<int> blockSizes = {512, 64, 2048, 1, 2, 3, 441, 2719, 4000, 7, 128, 1000, 33};
    for (const Signal& signal : signals()) {
        for (int program = 0; program < kProgramCount; ++program) {
            SCOPED_TRACE(std::string(signal.name) + ", " + kBuiltInPrograms[program].name);
            host::PluginInstance shipped(pluginLibrary().instantiate());
            host::PluginInstance scalar(twin.instantiate());
            ASSERT_NE(shipped.effect(), nullptr);
            ASSERT_NE(scalar.effect(), nullptr);
            shipped.setProgram(program);
            scalar.setProgram(program);
            const std::vector<float>& in = signal.samples;
            std::vector<float> a0(in.size()), a1(in.size()), b0(in.size()), b1(in.size());
            std::size_t done = 0;
            for (std::size_t b = 0; done < in.size(); ++b) {
                const int n =
                    static_cast<int>(std::min<std::size_t>(blockSizes[b % blockSizes.size()], in.size() - done));
                shipped.processReplacing(in.data() + done, a0.data() + done, a1.data() + done, n);
                scalar.processReplacing(in.data() + done, b0.data() + done, b1.data() + done, n);
                done += static_cast<std::size_t>(n);
            }
            for (std::size_t i = 0; i < in.size(); ++i) {
                ASSERT_EQ(std::memcmp(&a0[i], &b0[i], sizeof(float)), 0)
                    << "sample " << i << ": " << a0[i] << " vs " << b0[i];
            }
            ASSERT_EQ(std::memcmp(a1.data(), b1.data(), a1.size() * sizeof(float)), 0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, TwinModule, ::testing::Values("scalar", "sse2", "avx2"),
                         [](const auto& level) { return std::string(level.param); });

}  // namespace
}  // namespace morvox::test

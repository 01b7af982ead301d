// The whole chain gives the same bits at every instruction-set level. The
// plain C++ kernels are the reference; the SIMD levels (the converters'
// lanes, the frame's integer lanes, and the voice filter running inside the
// up converter's lanes) must match them sample for sample.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "engine/engine.h"
#include "simd/isa.h"
#include "tests/support/isa_guard.h"
#include "tests/support/signals.h"

namespace morvox {
namespace {

/// Runs `x` through a fresh engine on `program`, in blocks of the given
/// lengths, and returns the output.
std::vector<float> render(int program, const std::vector<float>& x, const std::vector<int>& blocks)
{
    const auto engine = std::make_unique<Engine>();
    engine->requestProgram(program);
    std::vector<float> out(x.size());
    std::size_t done = 0;
    for (int length : blocks) {
        engine->process(x.data() + done, out.data() + done, length, Engine::Output::Replace);
        done += static_cast<std::size_t>(length);
    }
    return out;
}

TEST(InstructionSets, EveryLevelGivesTheScalarBitsForEveryProgram)
{
    const test::IsaGuard restore;

    // Blocks of every kind: empty, one or two samples (nothing converted),
    // short ones (too few outputs for the lanes), host-like sizes, and ones
    // over the longest piece of the chain.
    std::mt19937 rng(11);
    const int kinds[][2] = {{0, 3}, {4, 40}, {64, 1024}, {2600, 6000}};
    std::vector<int> blocks;
    int total = 0;
    while (total < 150000) {
        const auto& kind = kinds[rng() % 4];
        const int length = kind[0] + static_cast<int>(rng() % static_cast<unsigned>(kind[1] - kind[0] + 1));
        blocks.push_back(length);
        total += length;
    }
    std::vector<float> x = test::voiceLike(total, 44100.0, 0.7, 12);
    // A loud stretch that drives the voices and the converters to clipping.
    for (int i = 60000; i < 70000; ++i)
        x[static_cast<std::size_t>(i)] *= 4.0f;

    for (int program = 0; program < 8; ++program) {
        simd::forceIsa(simd::Isa::Scalar);
        const std::vector<float> reference = render(program, x, blocks);
        for (int level = 1; level <= static_cast<int>(simd::detectedIsa()); ++level) {
            const auto isa = static_cast<simd::Isa>(level);
            SCOPED_TRACE(testing::Message() << "program " << program << ", " << simd::isaName(isa));
            simd::forceIsa(isa);
            const std::vector<float> got = render(program, x, blocks);
            for (std::size_t i = 0; i < got.size(); ++i) {
                ASSERT_EQ(std::memcmp(&got[i], &reference[i], sizeof(float)), 0)
                    << "sample " << i << ": " << got[i] << " vs " << reference[i];
            }
        }
    }
}

}  // namespace
}  // namespace morvox

// The FFT's SIMD kernels against the scalar code they replace, bit for bit:
// every level the processor has, forced in turn, on blocks that reach the
// saturation and rounding corners of each operator (full-scale noise that
// saturates inside the core, -32768 entries, tiny values where the rounding
// of every product decides the result, the engine's normalised blocks).
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <vector>

#include "fixedpoint/fft.h"
#include "simd/isa.h"
#include "tests/support/isa_guard.h"

namespace morvox::fixedpoint {
namespace {

constexpr int kN = 256;
using Block = std::array<Word16, kN>;

// Data and scratch after one transform at the given level; scratch starts
// with the same garbage every time.
std::pair<Block, Block> transform(simd::Isa isa, const Block& in, bool inverse)
{
    simd::forceIsa(isa);
    Block data = in;
    Block scratch;
    scratch.fill(0x1234);
    (inverse ? realFftInverse : realFftForward)(data.data(), scratch.data(), kN);
    return {data, scratch};
}

std::vector<Block> cornerBlocks()
{
    std::mt19937 rng(21);
    const auto uniform = [&](int low, int high) {
        std::uniform_int_distribution<int> d(low, high);
        Block b;
        for (auto& v : b)
            v = static_cast<Word16>(d(rng));
        return b;
    };
    std::vector<Block> blocks;
    for (int trial = 0; trial < 200; ++trial) {
        blocks.push_back(uniform(-32768, 32767));  // saturates in the core
        blocks.push_back(uniform(-16384, 16383));  // the engine's normalised range
        blocks.push_back(uniform(-3, 3));           // every product's rounding counts
        Block sparse{};
        for (int k = 0; k < 6; ++k)
            sparse[rng() % kN] = (rng() & 1) ? Word16{-32768} : Word16{32767};
        blocks.push_back(sparse);
    }
    for (Word16 v : {Word16{-32768}, Word16{32767}, Word16{-1}}) {
        Block constant;
        constant.fill(v);
        blocks.push_back(constant);
    }
    return blocks;
}

TEST(FftSimd, EveryLevelGivesTheScalarBitsBothWays)
{
    const test::IsaGuard restore;
    const std::vector<Block> blocks = cornerBlocks();
    for (int level = 1; level <= static_cast<int>(simd::detectedIsa()); ++level) {
        const auto isa = static_cast<simd::Isa>(level);
        SCOPED_TRACE(simd::isaName(isa));
        for (std::size_t b = 0; b < blocks.size(); ++b) {
            for (bool inverse : {false, true}) {
                const auto want = transform(simd::Isa::Scalar, blocks[b], inverse);
                const auto got = transform(isa, blocks[b], inverse);
                ASSERT_EQ(got.first, want.first) << "block " << b << (inverse ? " inverse" : " forward") << " data";
                // After the forward transform scratch holds the complex core's
                // spectrum, a check of the core on its own; after the inverse
                // it is unspecified.
                if (!inverse) {
                    ASSERT_EQ(got.second, want.second) << "block " << b << " forward scratch";
                }
            }
            // The inverse of the forward result, as the engine chains them.
            const Block spectrum = transform(simd::Isa::Scalar, blocks[b], false).first;
            ASSERT_EQ(transform(isa, spectrum, true).first, transform(simd::Isa::Scalar, spectrum, true).first)
                << "block " << b;
        }
    }
}

}  // namespace
}  // namespace morvox::fixedpoint

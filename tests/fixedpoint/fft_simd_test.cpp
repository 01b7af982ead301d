// The FFT's kernel tables against the plain scalar transforms, bit for bit:
// the table of every level the processor has (with and without VNNI at the
// AVX-512 level), on blocks that reach the saturation and rounding corners
// of each operator (full-scale noise that saturates inside the core,
// -32768 entries, tiny values where the rounding of every product decides
// the result, the engine's normalised blocks).
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <vector>

#include "fixedpoint/fft.h"
#include "tests/fixedpoint/kernel_tables.h"

namespace morvox::fixedpoint {
namespace {

constexpr int kN = 256;
using Block = std::array<Word16, kN>;

// One N-point transform with the given kernels, or the plain one for null.
void run(const Kernels* kernels, bool inverse, Word16* data, Word16* scratch, int n)
{
    const auto size = static_cast<Word16>(n);
    if (kernels == nullptr && inverse)
        realFftInverse(data, scratch, size);
    else if (kernels == nullptr)
        realFftForward(data, scratch, size);
    else if (inverse)
        realFftInverse(data, scratch, size, *kernels);
    else
        realFftForward(data, scratch, size, *kernels);
}

// Data and scratch after one 256-point transform; scratch starts with the
// same garbage every time.
std::pair<Block, Block> transform(const Kernels* kernels, const Block& in, bool inverse)
{
    Block data = in;
    Block scratch;
    scratch.fill(0x1234);
    run(kernels, inverse, data.data(), scratch.data(), kN);
    return {data, scratch};
}

using Level = test::KernelTable<Kernels>;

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
        blocks.push_back(uniform(-3, 3));          // every product's rounding counts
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
    const std::vector<Block> blocks = cornerBlocks();
    for (const Level& level : test::kernelTables(kernelsFor)) {
        SCOPED_TRACE(level.name);
        for (std::size_t b = 0; b < blocks.size(); ++b) {
            for (bool inverse : {false, true}) {
                const auto want = transform(nullptr, blocks[b], inverse);
                const auto got = transform(level.kernels, blocks[b], inverse);
                ASSERT_EQ(got.first, want.first) << "block " << b << (inverse ? " inverse" : " forward") << " data";
                // After the forward transform scratch holds the complex core's
                // spectrum, a check of the core on its own; after the inverse
                // it is unspecified.
                if (!inverse) {
                    ASSERT_EQ(got.second, want.second) << "block " << b << " forward scratch";
                }
            }
            // The inverse of the forward result, as the engine chains them.
            const Block spectrum = transform(nullptr, blocks[b], false).first;
            ASSERT_EQ(transform(level.kernels, spectrum, true).first, transform(nullptr, spectrum, true).first)
                << "block " << b;
        }
    }
}

// The tables serve N = 256 only; every other size runs the plain code.
TEST(FftSimd, OtherSizesWithATableGiveThePlainBits)
{
    std::mt19937 rng(22);
    std::uniform_int_distribution<int> d(-32768, 32767);
    for (const Level& level : test::kernelTables(kernelsFor)) {
        SCOPED_TRACE(level.name);
        for (int n = 4; n < kN; n *= 2) {
            std::vector<Word16> in(static_cast<std::size_t>(n));
            for (auto& v : in)
                v = static_cast<Word16>(d(rng));
            for (bool inverse : {false, true}) {
                std::vector<Word16> want = in, got = in, scratch(in.size());
                run(nullptr, inverse, want.data(), scratch.data(), n);
                run(level.kernels, inverse, got.data(), scratch.data(), n);
                ASSERT_EQ(got, want) << "N = " << n << (inverse ? " inverse" : " forward");
            }
        }
    }
}

}  // namespace
}  // namespace morvox::fixedpoint

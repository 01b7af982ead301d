// The compressor's loop tables against the plain stages, bit for bit, with
// the table of every level the processor has (and at the AVX-512 level the
// one without VNNI too): each stage on blocks that reach its saturation
// corners, then whole frame engines, built with each level forced, over
// long loud, quiet and full-scale streams in both band layouts.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "compressor/drc_engine.h"
#include "compressor/frame_ops.h"
#include "simd/isa.h"
#include "tests/fixedpoint/kernel_tables.h"
#include "tests/support/isa_guard.h"

namespace morvox {
namespace {

using fixedpoint::Word16;
using fixedpoint::Word32;
using Block = std::vector<Word16>;

std::vector<simd::Isa> simdLevels()
{
    std::vector<simd::Isa> levels;
    for (int level = 1; level <= static_cast<int>(simd::detectedIsa()); ++level)
        levels.push_back(static_cast<simd::Isa>(level));
    return levels;
}

using Level = test::KernelTable<frame::Kernels>;

// Blocks of n samples: full-scale noise, -32768 and 32767 runs, quiet noise,
// single clicks, silence, and the scalar code's tie corners for rounding.
std::vector<Block> cornerBlocks(int n, std::mt19937& rng)
{
    std::vector<Block> blocks;
    const auto noise = [&](int amplitude) {
        std::uniform_int_distribution<int> d(-amplitude - 1, amplitude);
        Block b(static_cast<std::size_t>(n));
        for (auto& v : b)
            v = static_cast<Word16>(d(rng));
        return b;
    };
    for (int trial = 0; trial < 40; ++trial) {
        blocks.push_back(noise(32767));
        blocks.push_back(noise(31221));  // just inside the output filter's exact range
        blocks.push_back(noise(300));
        Block clicks(static_cast<std::size_t>(n), 0);
        for (int k = 0; k < 3; ++k)
            clicks[rng() % n] = (rng() & 1) ? Word16{-32768} : Word16{32767};
        blocks.push_back(clicks);
    }
    blocks.push_back(Block(static_cast<std::size_t>(n), 0));
    blocks.push_back(Block(static_cast<std::size_t>(n), -32768));
    blocks.push_back(Block(static_cast<std::size_t>(n), 31223));  // just outside it
    return blocks;
}

// A stage run in its plain form (null) or with a level's table.
using Stage = std::function<void(Block&, const frame::Kernels*)>;

// Runs `stage` on a copy of `in` in the plain form and with every table and
// expects the same words.
void expectSameAtEveryLevel(const Block& in, const Stage& stage, const char* what)
{
    Block want = in;
    stage(want, nullptr);
    for (const Level& level : test::kernelTables(frame::kernelsFor)) {
        Block got = in;
        stage(got, level.kernels);
        ASSERT_EQ(got, want) << what << " at " << level.name;
    }
}

TEST(FrameSimd, BlockStagesGiveTheScalarWords)
{
    std::mt19937 rng(31);
    // Lengths with and without a remainder after whole vectors of 8, 16, 32.
    for (int n : {196, 256, 7, 40}) {
        for (const Block& block : cornerBlocks(n, rng)) {
            expectSameAtEveryLevel(
                block,
                [n](Block& b, const frame::Kernels* k) {
                    b[0] = k ? k->maxMagnitude(b.data(), n) : maxMagnitude(b.data(), n);
                },
                "maxMagnitude");
            expectSameAtEveryLevel(
                block,
                [n](Block& b, const frame::Kernels* k) {
                    b.push_back(k ? blockNormalize(b.data(), n, 1, *k) : blockNormalize(b.data(), n, 1));
                },
                "blockNormalize");
            for (int s : {-32768, -17, -16, -15, -3, -1, 0, 1, 2, 9, 14, 15, 16, 20, 32767}) {
                const auto shift = static_cast<Word16>(s);
                expectSameAtEveryLevel(
                    block,
                    [n, shift](Block& b, const frame::Kernels* k) {
                        if (k)
                            blockScale(b.data(), n, shift, *k);
                        else
                            blockScale(b.data(), n, shift);
                    },
                    "blockScale");
            }
        }
    }
}

// The window stages: the state they read and write (history, tail, frame
// and the whole work block, garbage included) packed into one block.
TEST(FrameSimd, WindowStagesGiveTheScalarWords)
{
    std::mt19937 rng(35);
    constexpr int kState = kBlockSamples + kFrameSamples + kHistorySamples;
    for (const Block& state : cornerBlocks(kState, rng)) {
        expectSameAtEveryLevel(
            state,
            [](Block& b, const frame::Kernels* k) {
                Word16* const history = b.data() + kBlockSamples + kFrameSamples;
                if (k)
                    frameAnalysis(b.data(), b.data() + kBlockSamples, history, *k);
                else
                    frameAnalysis(b.data(), b.data() + kBlockSamples, history);
            },
            "frameAnalysis");
        expectSameAtEveryLevel(
            state,
            [](Block& b, const frame::Kernels* k) {
                Word16* const tail = b.data() + kBlockSamples + kFrameSamples;
                if (k)
                    overlapAdd(tail, b.data(), b.data() + kBlockSamples, *k);
                else
                    overlapAdd(tail, b.data(), b.data() + kBlockSamples);
            },
            "overlapAdd");
    }
}

TEST(FrameSimd, SpectrumStagesGiveTheScalarWords)
{
    std::mt19937 rng(32);
    const BandRange oneBand[5] = {{1, 128}, {0, 0}, {0, 0}, {0, 0}, {0, 0}};
    const BandRange narrowBand[5] = {{3, 40}, {0, 0}, {0, 0}, {0, 0}, {0, 0}};
    const BandRange fiveBands[5] = {{1, 8}, {9, 16}, {17, 32}, {33, 64}, {65, 128}};
    for (const Block& spectrum : cornerBlocks(kBlockSamples, rng)) {
        for (Word16 gain : {Word16{4096}, Word16{1447}, Word16{11583}, Word16{32767}, Word16{-32768}, Word16{-5}}) {
            const Word16 gains[5] = {gain, 100, 200, 300, gain};
            // One band over every bin, one over a few (which the whole-block
            // scaling must not take), and five.
            for (const auto* bands : {oneBand, narrowBand, fiveBands}) {
                const Word16 count = bands == fiveBands ? 5 : 1;
                expectSameAtEveryLevel(
                    spectrum,
                    [&](Block& b, const frame::Kernels* k) {
                        if (k)
                            applyBandGains(b.data(), bands, count, gains, *k);
                        else
                            applyBandGains(b.data(), bands, count, gains);
                    },
                    "gains");
            }
        }
        for (int s : {-8, -2, 0, 7}) {
            for (const auto* bands : {oneBand, narrowBand, fiveBands}) {
                const Word16 count = bands == fiveBands ? 5 : 1;
                expectSameAtEveryLevel(
                    spectrum,
                    [&](Block& b, const frame::Kernels* k) {
                        Word32 energies[5] = {};
                        if (k)
                            measureBandEnergies(b.data(), static_cast<Word16>(s), 10, bands, count, energies, *k);
                        else
                            measureBandEnergies(b.data(), static_cast<Word16>(s), 10, bands, count, energies);
                        for (Word32 e : energies) {
                            b.push_back(static_cast<Word16>(e >> 16));
                            b.push_back(static_cast<Word16>(e));
                        }
                    },
                    "band energies");
            }
        }
    }
}

TEST(FrameSimd, OutputFilterGivesTheScalarWordsFrameAfterFrame)
{
    std::mt19937 rng(33);
    std::vector<Block> frames = cornerBlocks(kFrameSamples, rng);
    // Many quiet frames too: the rounding of S / 2^14 is a tie for about
    // one output in 16384.
    std::uniform_int_distribution<int> quiet(-2000, 2000);
    for (int f = 0; f < 1500; ++f) {
        Block frame(kFrameSamples);
        for (auto& v : frame)
            v = static_cast<Word16>(quiet(rng));
        frames.push_back(frame);
    }
    // Filter state carried through all the frames, plain and each table.
    const auto run = [&](const frame::Kernels* k) {
        Word16 memory[kFilterMemoryLength];
        Word16 primed = 0;
        std::vector<Block> out;
        for (Block frame : frames) {
            if (k)
                outputFilter(memory, primed, frame.data(), *k);
            else
                outputFilter(memory, primed, frame.data());
            frame.insert(frame.end(), memory, memory + kFilterMemoryLength);
            out.push_back(frame);
        }
        return out;
    };
    const std::vector<Block> want = run(nullptr);
    for (const Level& level : test::kernelTables(frame::kernelsFor))
        EXPECT_EQ(run(level.kernels), want) << level.name;
}

// Whole engines over long streams: a voice-like signal whose loudness
// sweeps from silence to clipping, then full-scale noise, in both layouts.
TEST(FrameSimd, EngineGivesTheScalarFramesOverLongStreams)
{
    const test::IsaGuard restore;
    std::mt19937 rng(34);
    std::normal_distribution<double> noise(0.0, 0.05);
    std::vector<Word16> stream;
    for (int i = 0; i < 400 * kFrameSamples; ++i) {
        const double level = std::pow(10.0, -4.0 + 4.5 * i / (400.0 * kFrameSamples));
        const double v = level * (std::sin(0.07 * i) + 0.5 * std::sin(0.31 * i) + noise(rng)) * 32768.0;
        stream.push_back(static_cast<Word16>(std::fmax(-32768.0, std::fmin(32767.0, std::round(v)))));
    }
    std::uniform_int_distribution<int> full(-32768, 32767);
    for (int i = 0; i < 50 * kFrameSamples; ++i)
        stream.push_back(static_cast<Word16>(full(rng)));

    for (Word16 mode : {Word16{1}, Word16{2}}) {
        const auto run = [&](simd::Isa isa) {
            simd::forceIsa(isa);
            DrcEngine engine;
            std::vector<Word16> out = stream;
            for (std::size_t f = 0; f + kFrameSamples <= out.size(); f += kFrameSamples)
                engine.processFrame(out.data() + f, mode);
            return out;
        };
        const std::vector<Word16> want = run(simd::Isa::Scalar);
        for (simd::Isa isa : simdLevels()) {
            const std::vector<Word16> got = run(isa);
            for (std::size_t i = 0; i < got.size(); ++i)
                ASSERT_EQ(got[i], want[i]) << "mode " << mode << " " << simd::isaName(isa) << " sample " << i;
        }
    }
}

}  // namespace
}  // namespace morvox

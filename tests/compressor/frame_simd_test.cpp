// The compressor's SIMD block loops against the scalar code they replace,
// bit for bit, at every level the processor has (forced in turn): each
// stage on blocks that reach its saturation corners, then whole frame
// engines over long loud, quiet and full-scale streams in both band
// layouts.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "compressor/drc_engine.h"
#include "compressor/frame_ops.h"
#include "simd/isa.h"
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

// Runs `stage` on a copy of `in` at the scalar level and at every SIMD
// level and expects the same words.
void expectSameAtEveryLevel(const Block& in, const std::function<void(Block&)>& stage, const char* what)
{
    simd::forceIsa(simd::Isa::Scalar);
    Block want = in;
    stage(want);
    for (simd::Isa isa : simdLevels()) {
        simd::forceIsa(isa);
        Block got = in;
        stage(got);
        ASSERT_EQ(got, want) << what << " at " << simd::isaName(isa);
    }
}

TEST(FrameSimd, BlockStagesGiveTheScalarWords)
{
    const test::IsaGuard restore;
    std::mt19937 rng(31);
    for (int n : {196, 256, 7}) {
        for (const Block& block : cornerBlocks(n, rng)) {
            expectSameAtEveryLevel(block, [n](Block& b) { b[0] = maxMagnitude(b.data(), n); }, "maxMagnitude");
            expectSameAtEveryLevel(block, [n](Block& b) { b.push_back(blockNormalize(b.data(), n, 1)); },
                                   "blockNormalize");
            for (int s : {-17, -16, -15, -3, -1, 0, 1, 2, 9, 14, 15, 16, 20}) {
                expectSameAtEveryLevel(block, [n, s](Block& b) { blockScale(b.data(), n, static_cast<Word16>(s)); },
                                       "blockScale");
            }
        }
    }
}

// The window stages: the state they read and write (history, tail, frame
// and the whole work block, garbage included) packed into one block.
TEST(FrameSimd, WindowStagesGiveTheScalarWords)
{
    const test::IsaGuard restore;
    std::mt19937 rng(35);
    constexpr int kState = blockSamples + frameSamples + historySamples;
    for (const Block& state : cornerBlocks(kState, rng)) {
        expectSameAtEveryLevel(state, [](Block& b) {
            frameAnalysis(b.data(), b.data() + blockSamples, b.data() + blockSamples + frameSamples);
        }, "frameAnalysis");
        expectSameAtEveryLevel(state, [](Block& b) {
            overlapAdd(b.data() + blockSamples + frameSamples, b.data(), b.data() + blockSamples);
        }, "overlapAdd");
    }
}

TEST(FrameSimd, SpectrumStagesGiveTheScalarWords)
{
    const test::IsaGuard restore;
    std::mt19937 rng(32);
    const BandRange oneBand[5] = {{1, 128}, {0, 0}, {0, 0}, {0, 0}, {0, 0}};
    const BandRange fiveBands[5] = {{1, 8}, {9, 16}, {17, 32}, {33, 64}, {65, 128}};
    for (const Block& spectrum : cornerBlocks(blockSamples, rng)) {
        for (Word16 gain : {Word16{4096}, Word16{1447}, Word16{11583}, Word16{32767}, Word16{-32768}, Word16{-5}}) {
            const Word16 gains[5] = {gain, 100, 200, 300, gain};
            expectSameAtEveryLevel(spectrum, [&](Block& b) { applyBandGains(b.data(), oneBand, 1, gains); },
                                   "one-band gains");
            expectSameAtEveryLevel(spectrum, [&](Block& b) { applyBandGains(b.data(), fiveBands, 5, gains); },
                                   "five-band gains");
        }
        for (int s : {-8, -2, 0, 7}) {
            for (const auto* bands : {oneBand, fiveBands}) {
                const Word16 count = bands == oneBand ? 1 : 5;
                expectSameAtEveryLevel(spectrum, [&](Block& b) {
                    Word32 energies[5] = {};
                    measureBandEnergies(b.data(), static_cast<Word16>(s), 10, bands, count, energies);
                    for (Word32 e : energies) {
                        b.push_back(static_cast<Word16>(e >> 16));
                        b.push_back(static_cast<Word16>(e));
                    }
                }, "band energies");
            }
        }
    }
}

TEST(FrameSimd, OutputFilterGivesTheScalarWordsFrameAfterFrame)
{
    const test::IsaGuard restore;
    std::mt19937 rng(33);
    std::vector<Block> frames = cornerBlocks(frameSamples, rng);
    // Many quiet frames too: the rounding of S / 2^14 is a tie for about
    // one output in 16384.
    std::uniform_int_distribution<int> quiet(-2000, 2000);
    for (int f = 0; f < 1500; ++f) {
        Block frame(frameSamples);
        for (auto& v : frame)
            v = static_cast<Word16>(quiet(rng));
        frames.push_back(frame);
    }
    // Filter state carried through all the frames, scalar and each level.
    const auto run = [&](simd::Isa isa) {
        simd::forceIsa(isa);
        Word16 memory[filterMemoryLength];
        Word16 primed = 0;
        std::vector<Block> out;
        for (Block frame : frames) {
            outputFilter(memory, primed, frame.data());
            frame.insert(frame.end(), memory, memory + filterMemoryLength);
            out.push_back(frame);
        }
        return out;
    };
    const std::vector<Block> want = run(simd::Isa::Scalar);
    for (simd::Isa isa : simdLevels())
        EXPECT_EQ(run(isa), want) << simd::isaName(isa);
}

// Whole engines over long streams: a voice-like signal whose loudness
// sweeps from silence to clipping, then full-scale noise, in both layouts.
TEST(FrameSimd, EngineGivesTheScalarFramesOverLongStreams)
{
    const test::IsaGuard restore;
    std::mt19937 rng(34);
    std::normal_distribution<double> noise(0.0, 0.05);
    std::vector<Word16> stream;
    for (int i = 0; i < 400 * frameSamples; ++i) {
        const double level = std::pow(10.0, -4.0 + 4.5 * i / (400.0 * frameSamples));
        const double v = level * (std::sin(0.07 * i) + 0.5 * std::sin(0.31 * i) + noise(rng)) * 32768.0;
        stream.push_back(static_cast<Word16>(std::fmax(-32768.0, std::fmin(32767.0, std::round(v)))));
    }
    std::uniform_int_distribution<int> full(-32768, 32767);
    for (int i = 0; i < 50 * frameSamples; ++i)
        stream.push_back(static_cast<Word16>(full(rng)));

    for (Word16 mode : {Word16{1}, Word16{2}}) {
        const auto run = [&](simd::Isa isa) {
            simd::forceIsa(isa);
            DrcEngine engine;
            std::vector<Word16> out = stream;
            for (std::size_t f = 0; f + frameSamples <= out.size(); f += frameSamples)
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

// Time-domain stages of the compressor: window tables, analysis block,
// block scaling, overlap-add and the output filter.
#include "compressor/frame_ops.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <vector>

namespace morvox {
namespace {

using fixedpoint::mult_r;
using fixedpoint::Word16;

// Exact-value checks of the frame stages, most with inputs chosen so that the expected words can
// be worked out by hand. The ramp and tap tables are checked first, because later tests read them
// to build their expectations. Stage tests then pass small arrays through one function at a time.
// State that outlives a frame (history, tail, filter memory and its primed flag) belongs to the
// caller, so the carry-over tests call the stage twice on the same arrays and look for the first
// frame in the second result.
constexpr double pi = 3.14159265358979323846;

TEST(WindowTables, AnalysisRampIsKOver25)
{
    // The ramp holds neither 0 nor full weight: it runs from 1/25 (1311) to 24/25 (31457).
    for (int k = 1; k <= kAnalysisRampLength; ++k) {
        EXPECT_EQ(analysisRamp[k - 1], std::lround(32768.0 * k / 25.0)) << k;
    }
}

TEST(WindowTables, CrossfadeRampFollowsItsRuleExceptEntryZero)
{
    // The rule would give 32768 * 25 / 169 = 4847 here, so the stored 4653 is pinned separately
    // and the loop starts at 1.
    EXPECT_EQ(crossfadeRamp[0], 4653);
    for (int i = 1; i < kCrossfadeLength; ++i) {
        EXPECT_EQ(crossfadeRamp[i], std::lround(32768.0 * 25 * (i + 1) / (13.0 * (13 + i)))) << i;
    }
}

TEST(WindowTables, OverlappingWeightsAddUpToUnity)
{
    // A sample at synthesis position 12 + i of one frame sits at 172 + i of
    // the previous one; analysis and crossfade weights of both add to 1,
    // except at the crossfade's ends where entry 0 (4653) leaves 0.9969.
    for (int i = 0; i < kCrossfadeLength; ++i) {
        // The analysis weight (13 + i) / 25 cancels the crossfade's denominator, leaving (i + 1) /
        // 13; the other product leaves (12 - i) / 13, and the two add to 1. At i = 0 the smaller
        // entry gives 0.142 * 0.52 + 12 / 13 = 0.9969.
        const double sum =
            (analysisRamp[12 + i] * double(crossfadeRamp[i]) + analysisRamp[23 - i] * double(crossfadeRamp[11 - i])) /
            (32768.0 * 32768.0);
        const bool end = i == 0 || i == kCrossfadeLength - 1;
        EXPECT_NEAR(sum, end ? 0.9969 : 1.0, end ? 5e-5 : 2e-5) << i;
    }
}

TEST(WindowTables, OutputFilterMeetsItsResponse)
{
    int tapSum = 0;
    for (Word16 tap : outputTaps) {
        tapSum += tap;
    }
    EXPECT_EQ(tapSum, 15454);
    // Gain in dB at f cycles per sample, so 0.5 is the Nyquist frequency. Dividing by 16384 makes
    // a tap sum of 1.0 in Q14 read as 0 dB.
    const auto responseDb = [](double f) {
        std::complex<double> h = 0;
        for (int k = 0; k < kOutputTapCount; ++k) {
            h += double(outputTaps[k]) * std::polar(1.0, -2 * pi * f * k);
        }
        return 20 * std::log10(std::abs(h) / 16384);
    };
    // The tolerance has to admit the gain at f = 0: 15454 / 16384 is -0.508 dB.
    for (double f = 0; f <= 0.38; f += 0.001) {
        EXPECT_NEAR(responseDb(f), 0.0, 0.51) << f;
    }
    EXPECT_NEAR(responseDb(0.405), -3.0, 0.5);
    for (double f = 0.425; f <= 0.5; f += 0.001) {
        EXPECT_LE(responseDb(f), -11.0) << f;
    }
    EXPECT_NEAR(responseDb(0.5), -38.0, 0.1);
}

TEST(ApplyRamps, RampsBothEndsOfAnOffsetSegmentInPlace)
{
    std::array<Word16, 9> buffer = {100, 200, 300, 400, 500, 600, 700, 800, 900};
    const Word16 ramp[] = {8192, 16384};  // 1/4, 1/2
    // The last argument is how far ahead the source starts: six samples are read from index 3 and
    // written from index 0. So 400 / 4 = 100, 500 / 2 = 250, 600 and 700 pass unweighted, then 800
    // / 2 = 400 and 900 / 4 = 225 under the mirrored ramp. Source and destination overlap, so a
    // sample must be read before its slot is overwritten. Indices 6 to 8 keep their values.
    applyRamps(buffer.data(), 6, ramp, 2, 3);
    const std::array<Word16, 9> expected = {100, 250, 600, 700, 400, 225, 700, 800, 900};
    EXPECT_EQ(buffer, expected);
}

TEST(FrameAnalysis, ConstantFrameAfterZeroHistory)
{
    constexpr Word16 v = 10000;
    std::array<Word16, kBlockSamples> block;
    block.fill(-7);  // must all be overwritten
    std::array<Word16, kFrameSamples> frame;
    frame.fill(v);
    std::array<Word16, kHistorySamples> history{};
    frameAnalysis(block.data(), frame.data(), history.data());

    // The block opens with the old history, here zeros, while the history array already holds the
    // end of this frame for the next call.
    for (int i = 0; i < kHistorySamples; ++i) {
        EXPECT_EQ(block[i], 0) << i;
        EXPECT_EQ(history[i], v) << i;
    }
    for (int i = kHistorySamples; i < 172; ++i) {
        EXPECT_EQ(block[i], v) << i;
    }
    // The falling ramp is the rising one read backwards, and covers the last 24 frame samples,
    // block positions 172 to 195.
    for (int i = 0; i < kAnalysisRampLength; ++i) {
        EXPECT_EQ(block[172 + i], mult_r(v, analysisRamp[23 - i])) << i;
    }
    EXPECT_EQ(block[172], 9600);  // v * 24/25
    EXPECT_EQ(block[195], 400);   // v / 25
    for (int i = 196; i < kBlockSamples; ++i) {
        EXPECT_EQ(block[i], 0) << i;
    }
}

TEST(FrameAnalysis, HistoryCarriesTheLast36SamplesIntoTheNextBlock)
{
    std::array<Word16, kFrameSamples> frame;
    for (int i = 0; i < kFrameSamples; ++i) {
        // Every sample differs from the others, so a history copied from the wrong offset cannot
        // pass.
        frame[i] = static_cast<Word16>(100 * i - 8000);
    }
    std::array<Word16, kHistorySamples> history{};
    std::array<Word16, kBlockSamples> block;
    frameAnalysis(block.data(), frame.data(), history.data());
    for (int i = 0; i < kHistorySamples; ++i) {
        ASSERT_EQ(history[i], frame[124 + i]) << i;
    }
    // A silent second frame leaves the carried history as the only nonzero input to the block.
    std::array<Word16, kFrameSamples> next{};
    frameAnalysis(block.data(), next.data(), history.data());
    for (int i = 0; i < kAnalysisRampLength; ++i) {
        EXPECT_EQ(block[i], mult_r(frame[124 + i], analysisRamp[i])) << i;
    }
    // The ramp spans 24 of the 36 history samples; the other 12 pass at full weight.
    for (int i = kAnalysisRampLength; i < kHistorySamples; ++i) {
        EXPECT_EQ(block[i], frame[124 + i]) << i;
    }
    for (int i = kHistorySamples; i < kBlockSamples; ++i) {
        EXPECT_EQ(block[i], 0) << i;
    }
}

TEST(MaxMagnitude, CountsMinus32768As32767)
{
    const Word16 data[] = {5, -32768, 12};
    // The magnitude 32768 does not fit a Word16, so it is capped. An empty block gives 0.
    EXPECT_EQ(maxMagnitude(data, 3), 32767);
    const Word16 mixed[] = {-5, 3, -2};
    EXPECT_EQ(maxMagnitude(mixed, 3), 5);
    EXPECT_EQ(maxMagnitude(data, 0), 0);
}

TEST(BlockNormalize, ExponentAndScaledBlock)
{
    const struct {
        std::vector<Word16> in;
        Word16 exponent;
        std::vector<Word16> out;
    } cases[] = {
        {{0, 0, 0}, 15, {0, 0, 0}},                                 // untouched
        {{1, 0, -1}, 13, {8192, 0, -8192}},                         // 13 left shifts
        {{5000, -2500, 3}, 1, {10000, -5000, 6}},                   // peak into [8192, 16384)
        {{8192, -100}, 0, {8192, -100}},                            // already in range
        {{16384, -32768, 32767, 3}, -1, {8192, -16384, 16383, 2}},  // rounded halving;
        // 32767 + 1 saturates before the shift, so it halves to 16383
    };
    for (const auto& c : cases) {
        std::vector<Word16> data = c.in;
        // A positive exponent counts left shifts and -1 means one halving. With 1 as the last
        // argument the peak stays about a bit below full scale: 5000 becomes 10000, not 20000.
        EXPECT_EQ(blockNormalize(data.data(), static_cast<int>(data.size()), 1), c.exponent);
        EXPECT_EQ(data, c.out);
    }
}

TEST(BlockScale, RoundedRightAndSaturatingLeftShifts)
{
    const struct {
        Word16 s;
        std::vector<Word16> in;
        std::vector<Word16> out;
    } cases[] = {
        {1, {3, -3, -1, 2}, {2, -1, 0, 1}},  // halves round up
        {3, {12, -12, 11}, {2, -1, 1}},
        {16, {32767, -32768, 100, -1}, {0, -1, 0, 0}},  // rounding term saturates at 32767
        {0, {123, -456}, {123, -456}},
        {-1, {20000, -20000, 3}, {32767, -32768, 6}},
    };
    for (const auto& c : cases) {
        std::vector<Word16> data = c.in;
        blockScale(data.data(), static_cast<int>(data.size()), c.s);
        EXPECT_EQ(data, c.out) << "s " << c.s;
    }
}

TEST(OverlapAdd, ConstantBlockFadesInAndLeavesAFadingTail)
{
    constexpr Word16 v = 20000;
    std::array<Word16, kBlockSamples> block;
    block.fill(v);
    // With no earlier tail, the start of the frame is the faded-in block alone.
    std::array<Word16, kCrossfadeLength> tail{};
    std::array<Word16, kFrameSamples> frame{};
    overlapAdd(tail.data(), block.data(), frame.data());
    for (int i = 0; i < kCrossfadeLength; ++i) {
        EXPECT_EQ(frame[i], mult_r(v, crossfadeRamp[i])) << i;
        EXPECT_EQ(tail[i], mult_r(v, crossfadeRamp[11 - i])) << i;
    }
    for (int i = kCrossfadeLength; i < kFrameSamples; ++i) {
        EXPECT_EQ(frame[i], v) << i;
    }

    // The next frame adds that tail to its faded-in start (saturating).
    block.fill(v);
    // The call replaces the tail with the new block's, so the old one is copied first to compute
    // the expected sum.
    const auto previousTail = tail;
    overlapAdd(tail.data(), block.data(), frame.data());
    for (int i = 0; i < kCrossfadeLength; ++i) {
        // The block never had the analysis ramp, so the two crossfade weights add to more than 1:
        // at i = 5 the sum is 14170 + 12820 = 26990, above v.
        const int sum = previousTail[i] + mult_r(v, crossfadeRamp[i]);
        EXPECT_EQ(frame[i], std::min(sum, 32767)) << i;
    }
}

TEST(OutputFilter, ImpulseGivesTheTapsAndCarriesIntoTheNextFrame)
{
    std::array<Word16, kFilterMemoryLength> memory;
    memory.fill(12345);  // cleared on the first use
    // Zero marks the memory as not yet valid. The call clears it and sets the flag to 1, so the
    // garbage above must not reach the output.
    Word16 primed = 0;
    std::array<Word16, kFrameSamples> frame{};
    frame[0] = 16384;  // 1.0 in Q14 units of the taps
    // Only taps 0 to 9 fit before the frame ends at sample 159.
    frame[150] = 16384;
    outputFilter(memory.data(), primed, frame.data());
    EXPECT_EQ(primed, 1);
    for (int n = 0; n < kFrameSamples; ++n) {
        const int expected = n < kOutputTapCount ? outputTaps[n] : n >= 150 ? outputTaps[n - 150] : 0;
        ASSERT_EQ(frame[n], expected) << n;
    }

    // The impulse at 150 rings on for taps 10..15 into the next frame.
    frame.fill(0);
    // The flag is now 1, so this call must keep the memory; clearing it again would lose the six
    // remaining taps.
    outputFilter(memory.data(), primed, frame.data());
    for (int n = 0; n < kFrameSamples; ++n) {
        ASSERT_EQ(frame[n], n < 6 ? outputTaps[10 + n] : 0) << n;
    }
}

TEST(OutputFilter, SaturatesInsteadOfWrapping)
{
    // Inputs matching the taps' signs sum to 2.1 times full scale.
    for (const int sign : {1, -1}) {
        // Fresh memory and flag for each sign keep the first run's samples out of the second.
        std::array<Word16, kFilterMemoryLength> memory{};
        Word16 primed = 0;
        std::array<Word16, kFrameSamples> frame{};
        for (int k = 0; k < kOutputTapCount; ++k) {
            // Output 100 pairs tap k with input 100 - k. Matching signs make every product push
            // the same way, and the reversed signs do the same towards the negative limit.
            frame[100 - k] = (outputTaps[k] > 0) == (sign > 0) ? 32767 : -32768;
        }
        outputFilter(memory.data(), primed, frame.data());
        EXPECT_EQ(frame[100], sign > 0 ? 32767 : -32768);
    }
}

}  // namespace
}  // namespace morvox

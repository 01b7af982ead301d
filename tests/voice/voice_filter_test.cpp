#include "voice/voice_filter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <random>
#include <type_traits>
#include <vector>

namespace morvox {
namespace {

static_assert(std::is_trivially_copyable_v<VoiceFilter>, "all state must live in fixed arrays held by value");

using Samples = std::vector<std::int16_t>;

Samples randomSamples(std::mt19937& rng, std::size_t length, int amplitude)
{
    std::uniform_int_distribution<int> dist(-amplitude, amplitude - 1);
    Samples s(length);
    for (auto& v : s) {
        v = static_cast<std::int16_t>(dist(rng));
    }
    return s;
}

// Direct form I over a whole stream, written from the filter equation with
// no block structure: y[k] = sum b[i] x[k-i] - sum a[i] y[k-i], float
// products and float sums, feed-forward terms first, each in ascending i,
// with x and y zero before the stream. Returns the unrounded outputs.
std::vector<float> referenceOutputs(const VoiceFilter& f, const Samples& x)
{
    const float* b = f.numeratorCoefficients();
    const float* a = f.denominatorCoefficients();
    std::vector<float> y(x.size());
    for (std::size_t k = 0; k < x.size(); ++k) {
        float acc = 0.0f;
        for (std::size_t i = 0; i < static_cast<std::size_t>(f.numeratorCount()) && i <= k; ++i) {
            acc = acc + b[i] * static_cast<float>(x[k - i]);
        }
        for (std::size_t i = 1; i < static_cast<std::size_t>(f.denominatorCount()) && i <= k; ++i) {
            acc = acc - a[i] * y[k - i];
        }
        y[k] = acc;
    }
    return y;
}

// Runs `x` through `f` in blocks of the given lengths (negative lengths are
// passed as such and consume nothing); the last block takes the remainder.
Samples filterInBlocks(VoiceFilter& f, Samples x, const std::vector<int>& lengths)
{
    std::size_t pos = 0;
    for (int len : lengths) {
        const int used = std::clamp(len, 0, static_cast<int>(x.size() - pos));
        f.filterBlock(x.data() + pos, len < 0 ? len : used);
        pos += used;
    }
    f.filterBlock(x.data() + pos, static_cast<int>(x.size() - pos));
    return x;
}

TEST(VoiceFilterTest, FirstOutputIsB0TimesFirstSampleAfterEveryTypeChange)
{
    struct Case {
        int type;
        std::int16_t expected;  // 10000 * b[0], rounded
    };
    const Case cases[] = {{1, 1388}, {2, -45}, {3, 345}, {0, 10000}};
    std::mt19937 rng(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        VoiceFilter f;
        f.setType(c.type);
        Samples block = {10000, 0, 0};
        f.filterBlock(block.data(), 3);
        EXPECT_EQ(block[0], c.expected);

        // Leave state behind, then select the same type again: the next
        // block starts from rest.
        Samples noise = randomSamples(rng, 500, 20000);
        f.filterBlock(noise.data(), static_cast<int>(noise.size()));
        f.setType(c.type);
        block = {10000, 0, 0};
        f.filterBlock(block.data(), 3);
        EXPECT_EQ(block[0], c.expected);
    }
}

TEST(VoiceFilterTest, RoundsHalvesAwayFromZeroAndSaturates)
{
    struct Case {
        float value;
        std::int16_t expected;
    };
    const Case cases[] = {
        {2.5f, 3},
        {-2.5f, -3},
        {0.49999997f, 0},  // +0.5 must not round to float first (it would give 1.0)
        {-0.49999997f, 0},
        {-0.5f, -1},
        {0.0f, 0},
        {-0.0f, 0},
        {32767.49f, 32767},
        {-32768.49f, -32768},
        {32768.0f, 32767},  // would wrap to -32768
        {40000.0f, 32767},  // would wrap to -25536
        {-40000.0f, -32768},
        {1.0e30f, 32767},
        {std::numeric_limits<float>::infinity(), 32767},
        {-std::numeric_limits<float>::infinity(), -32768},
        {std::numeric_limits<float>::quiet_NaN(), 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VoiceFilter::roundToSample(c.value), c.expected) << c.value;
    }
}

TEST(VoiceFilterTest, OtherTypesPassBlocksThroughUnchanged)
{
    std::mt19937 rng(2);
    const Samples x = randomSamples(rng, 2500, 32768);
    for (int type : {0, 4, -1, 1000}) {
        VoiceFilter f;
        f.setType(3);
        f.setType(type);
        EXPECT_EQ(f.historyLength(), 1);
        EXPECT_EQ(filterInBlocks(f, x, {7, 0, 1200}), x) << type;
    }
    // A filter that never saw setType passes through as well.
    VoiceFilter fresh;
    EXPECT_EQ(filterInBlocks(fresh, x, {}), x);
}

TEST(VoiceFilterTest, ConstantFullScaleSettlesNearZero)
{
    struct Case {
        int type;
        std::int16_t settled;
    };
    const Case cases[] = {{1, 5}, {2, 0}, {3, 16}};
    for (const Case& c : cases) {
        VoiceFilter f;
        f.setType(c.type);
        Samples x(20000, 32767);
        f.filterBlock(x.data(), static_cast<int>(x.size()));
        EXPECT_EQ(x.back(), c.settled) << c.type;
        EXPECT_EQ(x[x.size() - 500], c.settled) << c.type;
    }
}

// Any split of a stream into blocks - empty, negative, shorter than the
// history, longer than the work arrays - gives exactly the rounded result of
// the filter equation over the whole stream.
TEST(VoiceFilterTest, AnyBlockSplitGivesTheWholeStreamResult)
{
    std::mt19937 rng(3);
    const Samples x = randomSamples(rng, 60000, 32768);
    std::uniform_int_distribution<int> shortLen(-2, 12);
    std::uniform_int_distribution<int> longLen(0, 3000);
    for (int type : {1, 2, 3}) {
        SCOPED_TRACE(type);
        VoiceFilter f;
        f.setType(type);
        const std::vector<float> ref = referenceOutputs(f, x);
        Samples expected(x.size());
        std::transform(ref.begin(), ref.end(), expected.begin(), VoiceFilter::roundToSample);

        std::vector<int> lengths;
        for (int total = 0; total < 55000;) {
            const int len = (rng() % 3 == 0) ? longLen(rng) : shortLen(rng);
            lengths.push_back(len);
            total += std::max(len, 0);
        }
        EXPECT_EQ(filterInBlocks(f, x, lengths), expected);

        VoiceFilter whole;
        whole.setType(type);
        EXPECT_EQ(filterInBlocks(whole, x, {}), expected);
    }
}

TEST(VoiceFilterTest, EmptyOrNegativeCountTouchesNothing)
{
    VoiceFilter f;
    f.setType(1);
    Samples block = {1000, -2000, 3000};
    f.filterBlock(block.data(), 0);
    f.filterBlock(block.data(), -3);
    f.filterBlock(nullptr, 0);
    EXPECT_EQ(block, (Samples{1000, -2000, 3000}));
    f.filterBlock(block.data(), 1);
    EXPECT_EQ(block[0], 139);  // still from rest: 1000 * b[0]
}

// Full-scale input shaped to the impulse response's signs drives the
// output far beyond 16 bits; those outputs clamp instead of wrapping.
TEST(VoiceFilterTest, OvershootSaturatesInsteadOfWrapping)
{
    for (int type : {1, 2, 3}) {
        SCOPED_TRACE(type);
        VoiceFilter f;
        f.setType(type);
        const int span = 300;
        Samples impulse(span, 0);
        impulse[0] = 1;
        const std::vector<float> h = referenceOutputs(f, impulse);

        Samples x(2 * span, 0);
        for (int k = 0; k < span; ++k) {
            x[k] = h[span - 1 - k] >= 0.0f ? 32767 : -32768;
            x[span + k] = h[span - 1 - k] >= 0.0f ? -32768 : 32767;
        }
        const std::vector<float> ref = referenceOutputs(f, x);
        ASSERT_GT(ref[span - 1], 40000.0f);
        ASSERT_LT(ref[2 * span - 1], -40000.0f);

        const Samples y = filterInBlocks(f, x, {});
        EXPECT_EQ(y[span - 1], 32767);
        EXPECT_EQ(y[2 * span - 1], -32768);
        for (std::size_t k = 0; k < y.size(); ++k) {
            const float clamped = std::clamp(ref[k], -32768.0f, 32767.0f);
            ASSERT_EQ(y[k], VoiceFilter::roundToSample(clamped)) << k;
        }
    }
}

// Frequency response of the loaded coefficients, evaluated in double.
// `frequency` is a fraction of the internal rate.
double gainDb(const VoiceFilter& f, double frequency)
{
    const std::complex<double> z1 = std::polar(1.0, -2.0 * M_PI * frequency);
    std::complex<double> num = 0.0, den = 0.0, zk = 1.0;
    for (int i = 0; i < f.numeratorCount(); ++i, zk *= z1) {
        num += static_cast<double>(f.numeratorCoefficients()[i]) * zk;
    }
    zk = 1.0;
    for (int i = 0; i < f.denominatorCount(); ++i, zk *= z1) {
        den += static_cast<double>(f.denominatorCoefficients()[i]) * zk;
    }
    return 20.0 * std::log10(std::abs(num / den));
}

// A wrong or mistyped coefficient moves the peak, the band edges or the DC
// null; each figure below is what the voice is designed to measure.
TEST(VoiceFilterTest, FrequencyResponseMatchesEachVoice)
{
    struct Case {
        int type;
        double peakDb, peakFrequency;  // highest gain and where it is
        double lowEdge, highEdge;      // where the gain is 3 dB below the peak
        double edgeTolerance;
    };
    const Case cases[] = {
        {1, -0.5, 0.35, 0.25, 0.37, 0.01},
        {2, -0.5, 0.26, 0.16, 0.32, 0.01},
        {3, -0.25, 0.185, 0.178, 0.191, 0.001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        VoiceFilter f;
        f.setType(c.type);
        EXPECT_LT(gainDb(f, 0.0), -65.0);

        const int steps = 50000;
        double peak = -1e9, peakAt = 0.0;
        for (int s = 0; s <= steps; ++s) {
            const double fr = 0.5 * s / steps;
            const double g = gainDb(f, fr);
            if (g > peak) {
                peak = g;
                peakAt = fr;
            }
        }
        EXPECT_LT(peak, 0.0);
        EXPECT_NEAR(peak, c.peakDb, 0.15);
        EXPECT_NEAR(peakAt, c.peakFrequency, c.type == 3 ? 0.002 : 0.02);

        // The band around the peak that stays within 3 dB of it (types 1
        // and 2 also have a lower lobe near 0.07 that this walk stops before).
        const int peakStep = static_cast<int>(std::lround(peakAt / 0.5 * steps));
        int lowStep = peakStep, highStep = peakStep;
        while (lowStep > 0 && gainDb(f, 0.5 * (lowStep - 1) / steps) >= peak - 3.0) {
            --lowStep;
        }
        while (highStep < steps && gainDb(f, 0.5 * (highStep + 1) / steps) >= peak - 3.0) {
            ++highStep;
        }
        EXPECT_NEAR(0.5 * lowStep / steps, c.lowEdge, c.edgeTolerance);
        EXPECT_NEAR(0.5 * highStep / steps, c.highEdge, c.edgeTolerance);
    }
}

}  // namespace
}  // namespace morvox

#include "resample/rate_converter.h"
#include "simd/isa.h"
#include "tests/support/isa_guard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <random>
#include <set>
#include <type_traits>
#include <vector>

namespace morvox {
namespace {

static_assert(std::is_trivially_copyable_v<RateConverter>, "all state must live in fixed arrays held by value");

constexpr int kTaps = RateConverter::kTapCount;

struct Direction {
    const char* name;
    int L;
    int M;
    bool up;
};
constexpr Direction kDown{"down", 4, 11, false};
constexpr Direction kUp{"up", 11, 4, true};

int run(RateConverter& rc, const Direction& d, const float* in, int n, float* out)
{
    int count = -1;
    const int returned = d.up ? rc.convertUp(in, n, out, &count) : rc.convertDown(in, n, out, &count);
    EXPECT_EQ(returned, count);
    return returned;
}

std::vector<float> randomSignal(std::mt19937& rng, std::size_t length)
{
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> s(length);
    for (auto& v : s) {
        v = dist(rng);
    }
    return s;
}

// Block lengths that cover `total` samples: mostly a few hundred, with
// empty blocks and single samples mixed in.
std::vector<int> randomSplit(std::mt19937& rng, int total)
{
    std::vector<int> lengths;
    for (int left = total; left > 0;) {
        int len = 0;
        switch (rng() % 4) {
        case 0:
            len = 0;
            break;
        case 1:
            len = 1 + static_cast<int>(rng() % 12);
            break;
        default:
            len = static_cast<int>(rng() % 900);
            break;
        }
        len = std::min(len, left);
        lengths.push_back(len);
        left -= len;
    }
    return lengths;
}

// Converts `in` in blocks of the given lengths, checking the output count
// and phase of every call against their closed forms.
std::vector<float> convertInBlocks(const Direction& d, const std::vector<float>& in, const std::vector<int>& lengths)
{
    RateConverter rc;
    std::vector<float> out;
    std::vector<float> block;
    long long consumed = 0;
    for (int n : lengths) {
        const int s = rc.currentPhase();
        block.assign(static_cast<std::size_t>((d.L * n + d.M - 1) / d.M) + 1, -7.0f);
        const int count = run(rc, d, in.data() + consumed, n, block.data());
        EXPECT_EQ(count, d.L * n > s ? (d.L * n - s + d.M - 1) / d.M : 0);
        EXPECT_EQ(rc.currentPhase(), s + count * d.M - d.L * n);
        EXPECT_EQ(block[count], -7.0f) << "wrote past its outputs";
        out.insert(out.end(), block.begin(), block.begin() + count);
        consumed += n;
        EXPECT_EQ(static_cast<long long>(out.size()), (d.L * consumed + d.M - 1) / d.M);
    }
    return out;
}

// Straightforward model written from the timeline definition: the whole
// stream stuffed into one timeline in double (144 zeros of initial history,
// then L*in[m] at position 144 + L*m), and output j at position 144 + j*M
// as the float accumulation over taps k = 0..143 of h[k] * timeline[p - k],
// skipping positions that hold no sample.
//
// Up to the blocks: a sample stored as history before the call that
// computes an output enters that output rounded to float. `blockStarts`
// lists the first sample index of every non-empty block.
std::vector<float> referenceOutputs(const Direction& d, const std::vector<float>& in,
                                    const std::vector<int>& blockStarts)
{
    RateConverter fresh;
    const float* h = fresh.tapTable();
    const long long n = static_cast<long long>(in.size());
    const long long length = kTaps + d.L * n;
    std::vector<double> exact(static_cast<std::size_t>(length), 0.0);
    std::vector<double> stored(exact.size(), 0.0);
    std::vector<char> isSample(exact.size(), 0);
    for (long long m = 0; m < n; ++m) {
        const auto t = static_cast<std::size_t>(kTaps + d.L * m);
        exact[t] = static_cast<double>(in[m]) * d.L;
        stored[t] = static_cast<float>(exact[t]);
        isSample[t] = 1;
    }

    std::vector<float> out;
    for (long long p = kTaps; p < length; p += d.M) {
        // First sample of the call in which this output is computed.
        const long long newest = (p - kTaps) / d.L;
        const long long callStart =
            *(std::upper_bound(blockStarts.begin(), blockStarts.end(), static_cast<int>(newest)) - 1);
        float acc = 0.0f;
        for (int k = 0; k < kTaps; ++k) {
            const long long t = p - k;
            if (!isSample[t]) {
                continue;
            }
            const bool inHistory = (t - kTaps) / d.L < callStart;
            const double sample = inHistory ? stored[t] : exact[t];
            acc = static_cast<float>(static_cast<double>(acc) + static_cast<double>(h[k]) * sample);
        }
        out.push_back(acc);
    }
    return out;
}

std::vector<int> startsOf(const std::vector<int>& lengths)
{
    std::vector<int> starts;
    int pos = 0;
    for (int n : lengths) {
        if (n > 0) {
            starts.push_back(pos);
        }
        pos += n;
    }
    return starts;
}

TEST(RateConverterTest, OutputCountsAndPhaseFollowTheBlocks)
{
    struct Case {
        Direction d;
        std::vector<int> blocks;
        std::vector<int> counts;
        std::vector<int> phases;
    };
    const Case cases[] = {
        {kDown, {11}, {4}, {0}},
        {kDown, std::vector<int>(12, 1), {1, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1}, {7, 3, 10, 6, 2, 9, 5, 1, 8, 4, 0, 7}},
        {kUp, {4}, {11}, {0}},
        {kUp, {1, 1, 1, 1, 1}, {3, 3, 3, 2, 3}, {1, 2, 3, 0, 1}},
        {kDown, {0, 3, 0}, {0, 2, 0}, {0, 10, 10}},  // empty blocks write nothing, keep phase
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.d.name);
        RateConverter rc;
        std::vector<float> in(64, 0.25f), out(200);
        for (std::size_t i = 0; i < c.blocks.size(); ++i) {
            EXPECT_EQ(run(rc, c.d, in.data(), c.blocks[i], out.data()), c.counts[i]) << "call " << i;
            EXPECT_EQ(rc.currentPhase(), c.phases[i]) << "call " << i;
        }
    }
}

TEST(RateConverterTest, EmptyBlockLeavesStateAndOutputAlone)
{
    RateConverter rc;
    std::mt19937 rng(4);
    const std::vector<float> in = randomSignal(rng, 30);
    std::vector<float> out(100);
    run(rc, kUp, in.data(), 30, out.data());
    const int phase = rc.currentPhase();
    const std::vector<float> history(rc.history(), rc.history() + kTaps);

    out.assign(4, 3.0f);
    EXPECT_EQ(run(rc, kUp, nullptr, 0, out.data()), 0);
    EXPECT_EQ(out, std::vector<float>(4, 3.0f));
    EXPECT_EQ(rc.currentPhase(), phase);
    EXPECT_EQ(std::vector<float>(rc.history(), rc.history() + kTaps), history);
}

// A single unit sample at in[m] gives, at output position p, L*h[p-144-m*L]
// inside the tap span and 0 outside: the tap table read out through the
// polyphase indexing. m = 0 gives the first output L*h[0]*in[0].
TEST(RateConverterTest, ImpulseResponseIsTheScaledTapTable)
{
    for (const Direction& d : {kDown, kUp}) {
        for (int m : {0, 1, 5, 17}) {
            SCOPED_TRACE(testing::Message() << d.name << " m=" << m);
            RateConverter rc;
            const float* h = rc.tapTable();
            std::vector<float> in(80, 0.0f), out(300);
            in[m] = 1.0f;
            const int count = run(rc, d, in.data(), 80, out.data());
            int nonZero = 0;
            for (int j = 0; j < count; ++j) {
                const int k = j * d.M - m * d.L;  // p - 144 - m*L with p = 144 + j*M
                const float expected =
                    (k >= 0 && k < kTaps) ? static_cast<float>(static_cast<double>(h[k]) * d.L) : 0.0f;
                ASSERT_EQ(out[j], expected) << "output " << j;
                nonZero += out[j] != 0.0f;
            }
            EXPECT_GE(nonZero, kTaps / d.M);
        }
        RateConverter rc;
        const float in[1] = {0.7f};
        float out[3];
        run(rc, d, in, 1, out);
        EXPECT_EQ(out[0],
                  static_cast<float>(static_cast<double>(rc.tapTable()[0]) * (static_cast<double>(in[0]) * d.L)))
            << d.name;
    }
}

// A long random stream in random blocks, against the one-output-at-a-time
// model. Catches a wrong term order, a double accumulator, a product rounded
// to float, lost history or phase, and compilers that vectorise the chains.
TEST(RateConverterTest, RandomBlocksMatchTheTimelineModel)
{
    struct Case {
        Direction d;
        int length;
    };
    const Case cases[] = {{kDown, 330000}, {kUp, 150000}};
    std::mt19937 rng(5);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.d.name);
        const std::vector<float> in = randomSignal(rng, static_cast<std::size_t>(c.length));
        const std::vector<int> split = randomSplit(rng, c.length);
        const std::vector<float> got = convertInBlocks(c.d, in, split);
        const std::vector<float> want = referenceOutputs(c.d, in, startsOf(split));
        ASSERT_EQ(got.size(), want.size());
        for (std::size_t j = 0; j < got.size(); ++j) {
            ASSERT_EQ(got[j], want[j]) << "output " << j;
        }
        // The whole stream as one block agrees with the model as well.
        const std::vector<float> whole = convertInBlocks(c.d, in, {c.length});
        EXPECT_EQ(whole, referenceOutputs(c.d, in, {0}));
        if (!c.d.up) {
            EXPECT_EQ(whole, got);  // exact in the down direction
        }
    }
}

// Every instruction set the processor has, forced in turn, against the
// scalar loop and the model, bit for bit (signs of zero included). The
// samples span many octaves, so lanes round at very different exponents
// side by side, and the blocks range from single samples (too few outputs
// for the lanes) to long ones (several chunks of the lanes' window).
TEST(RateConverterTest, EveryInstructionSetGivesTheScalarBits)
{
    const test::IsaGuard restore;
    std::mt19937 rng(8);
    std::uniform_int_distribution<int> octave(-40, 20);
    for (const Direction& d : {kDown, kUp}) {
        const int length = d.up ? 60000 : 160000;
        std::vector<float> in = randomSignal(rng, static_cast<std::size_t>(length));
        for (std::size_t i = 0; i < in.size(); i += 3) {
            in[i] = std::ldexp(in[i], octave(rng));
        }
        std::vector<int> split = randomSplit(rng, length - 5000);
        split.push_back(5000);  // one long block: several window chunks
        simd::forceIsa(simd::Isa::Scalar);
        const std::vector<float> scalar = convertInBlocks(d, in, split);
        const std::vector<float> model = referenceOutputs(d, in, startsOf(split));
        ASSERT_EQ(scalar.size(), model.size());
        ASSERT_EQ(std::memcmp(scalar.data(), model.data(), scalar.size() * sizeof(float)), 0) << d.name;
        for (int level = 1; level <= static_cast<int>(simd::detectedIsa()); ++level) {
            const auto isa = static_cast<simd::Isa>(level);
            SCOPED_TRACE(testing::Message() << d.name << " " << simd::isaName(isa));
            simd::forceIsa(isa);
            ASSERT_EQ(simd::activeIsa(), isa);
            const std::vector<float> got = convertInBlocks(d, in, split);
            ASSERT_EQ(got.size(), scalar.size());
            for (std::size_t j = 0; j < got.size(); ++j) {
                ASSERT_EQ(std::memcmp(&got[j], &scalar[j], sizeof(float)), 0)
                    << "output " << j << ": " << got[j] << " vs " << scalar[j];
            }
        }
    }
}

// Up: when every in[j]*11 fits a float (inputs on a 2^-20 grid), storing the
// history loses nothing and any split gives exactly the one-block result.
TEST(RateConverterTest, UpSplitIsExactWhenStuffedSamplesFitFloat)
{
    std::mt19937 rng(6);
    std::uniform_int_distribution<int> grid(-(1 << 20), (1 << 20) - 1);
    std::vector<float> in(40000);
    for (auto& v : in) {
        v = std::ldexp(static_cast<float>(grid(rng)), -20);
    }
    const std::vector<float> whole = convertInBlocks(kUp, in, {static_cast<int>(in.size())});
    for (int trial = 0; trial < 3; ++trial) {
        EXPECT_EQ(convertInBlocks(kUp, in, randomSplit(rng, static_cast<int>(in.size()))), whole);
    }
}

double tableGainDb(const float* h, double frequency)
{
    std::complex<double> sum = 0.0;
    for (int k = 0; k < kTaps; ++k) {
        sum += static_cast<double>(h[k]) * std::polar(1.0, -2.0 * M_PI * frequency * k);
    }
    return 20.0 * std::log10(std::abs(sum));
}

// Shape of the tap table at the intermediate rate; a mistyped or misplaced
// tap breaks the symmetry, the distinctness of the halves or the response.
TEST(RateConverterTest, TapTableIsTheLinearPhaseLowPass)
{
    RateConverter rc;
    const float* h = rc.tapTable();
    for (int k = 0; k < kTaps / 2; ++k) {
        EXPECT_EQ(h[k], h[kTaps - 1 - k]) << k;
    }
    EXPECT_EQ(std::set<float>(h, h + kTaps / 2).size(), static_cast<std::size_t>(kTaps / 2));

    double sum = 0.0;
    for (int k = 0; k < kTaps; ++k) {
        sum += h[k];
    }
    EXPECT_NEAR(sum, 1.05, 0.01);

    double passMin = 1e9, passMax = -1e9, stopMax = -1e9;
    for (int s = 0; s <= 5000; ++s) {
        const double f = 0.5 * s / 5000;
        const double g = tableGainDb(h, f);
        if (f <= 0.039) {
            passMin = std::min(passMin, g);
            passMax = std::max(passMax, g);
        } else if (f >= 0.054) {
            stopMax = std::max(stopMax, g);
        }
    }
    // Equiripple-like passband: measured -0.505..+0.477 dB.
    EXPECT_GE(passMin, -0.51);
    EXPECT_LE(passMax, 0.5);
    EXPECT_NEAR(tableGainDb(h, 1.0 / 22.0), -8.0, 1.0);
    EXPECT_LE(stopMax, -58.0);
}

}  // namespace
}  // namespace morvox

// The pipeline's run-of-samples loops (engine/block_ops.h) against the
// per-sample definitions, bit for bit, on the values where rounding,
// clamping and NaN handling decide the result, at every SIMD level the
// processor has.
#include "engine/block_ops.h"

#include <gtest/gtest.h>

#include "engine/q15.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace morvox {
namespace {

// Checks the sample-conversion, gain and output loops of each SIMD level's table against the same
// arithmetic written one sample at a time. The inputs mix hand-picked edge values with seeded
// random ones, so a failure repeats from run to run. Each test hands its check to a helper that
// walks the levels and passes in the table to call. Float results are mostly compared by their
// bytes, since the loops must match in every bit, not just closely.
std::vector<float> cornerSamples()
{
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<float> x = {0.0f,
                            -0.0f,
                            0.5f,
                            -0.5f,
                            1.0f,
                            -1.0f,
                            1.5f,
                            -1.5f,
                            std::numeric_limits<float>::quiet_NaN(),
                            -std::numeric_limits<float>::quiet_NaN(),
                            inf,
                            -inf,
                            1e30f,
                            -1e30f,
                            std::numeric_limits<float>::denorm_min(),
                            32767.5f / 32768.0f,
                            -32768.5f / 32768.0f,
                            32766.5f / 32768.0f,
                            -32767.5f / 32768.0f,
                            0.5f / 32768.0f,
                            -0.5f / 32768.0f,
                            std::nextafter(0.5f / 32768.0f, 0.0f),
                            std::nextafter(-0.5f / 32768.0f, 0.0f),
                            1.5f / 32768.0f,
                            -2.5f / 32768.0f};
    std::mt19937 rng(41);
    std::uniform_real_distribution<float> wide(-1.2f, 1.2f);
    std::uniform_int_distribution<int> ties(-40000, 40000);
    // The ranges reach past full scale on both sides, so the random samples exercise clamping as
    // well as rounding. A 16-bit integer plus a half fits a float's 24-bit significand, and
    // dividing by a power of two adds no error, so the ties stay exact.
    for (int i = 0; i < 5000; ++i) {
        x.push_back(wide(rng));
        x.push_back((static_cast<float>(ties(rng)) + 0.5f) / 32768.0f);  // exact halves
    }
    return x;
}

// Runs check at every level the processor has, the level forced in turn.
template <class Check>
void atEveryLevel(Check check)
{
    // Starts at level 0 and relies on the Isa values being consecutive up to the detected one. A
    // failed ASSERT returns only from the check, so the remaining levels still run.
    for (int level = 0; level <= static_cast<int>(simd::detectedIsa()); ++level) {
        SCOPED_TRACE(simd::isaName(static_cast<simd::Isa>(level)));
        check(block::kernelsFor(static_cast<simd::Isa>(level)));
    }
}

TEST(BlockOps, QuantiseIsToQ15ForEverySample)
{
    const std::vector<float> x = cornerSamples();
    atEveryLevel([&](const block::Kernels& loops) {
        // Offsets also move the input's start address. There are 10025 samples, so offset 0 leaves
        // 9 after whole vectors of 32, while offset 9 leaves 10016 = 313 * 32 and no remainder.
        for (int offset : {0, 1, 3, 9}) {  // tails of every length
            const int count = static_cast<int>(x.size()) - offset;
            // The filler makes a slot the loop skipped stand out, as it would keep 0x5a5a.
            std::vector<std::int16_t> got(x.size(), 0x5a5a);
            loops.quantise(x.data() + offset, count, got.data());
            for (int i = 0; i < count; ++i)
                ASSERT_EQ(got[i], toQ15(x[offset + i])) << "sample " << x[offset + i];
        }
    });
}

TEST(BlockOps, GainAndOutputAreThePerSampleFloatOperations)
{
    std::mt19937 rng(42);
    std::uniform_int_distribution<int> q15(-32768, 32767);
    // 1003 is no multiple of 8, 16 or 32, so vectors of those widths leave a remainder.
    std::vector<std::int16_t> q(1003);
    for (auto& v : q)
        v = static_cast<std::int16_t>(q15(rng));
    // Random draws may miss the two extremes, so they are set by hand.
    q[0] = -32768;
    q[1] = 32767;
    atEveryLevel([&](const block::Kernels& loops) {
        for (float gain : {1.0f, 2.0f, 4.0f, 0.7f, 3.3f}) {
            std::vector<float> got(q.size());
            loops.gain(q.data(), static_cast<int>(q.size()), gain, got.data());
            for (std::size_t i = 0; i < q.size(); ++i) {
                // Only the multiplication can round, as dividing by 32768 is exact here. Gains 0.7
                // and 3.3 bring that rounding into play; the powers of two do not.
                const float want = static_cast<float>(q[i]) * gain / 32768.0f;
                ASSERT_EQ(std::memcmp(&got[i], &want, sizeof want), 0) << "gain " << gain << " sample " << q[i];
            }
        }
    });

    atEveryLevel([&](const block::Kernels& loops) {
        std::vector<float> v(1003), out0(v.size()), out1(v.size());
        std::uniform_real_distribution<float> real(-2.0f, 2.0f);
        for (auto& s : v)
            s = real(rng);
        std::vector<float> start(v.size());
        for (auto& s : start)
            s = real(rng);
        out0 = start;
        out1 = start;
        // With true the samples are added to what the buffers hold, so both begin from known
        // values; with false the old contents are overwritten.
        loops.output(v.data(), static_cast<int>(v.size()), out0.data(), out1.data(), true);
        for (std::size_t i = 0; i < v.size(); ++i) {
            const float want = start[i] + v[i];
            ASSERT_EQ(std::memcmp(&out0[i], &want, sizeof want), 0);
            ASSERT_EQ(std::memcmp(&out1[i], &want, sizeof want), 0);
        }
        loops.output(v.data(), static_cast<int>(v.size()), out0.data(), out1.data(), false);
        EXPECT_EQ(out0, v);
        EXPECT_EQ(out1, v);
        // One host buffer for both channels: added twice, as the loop over
        // samples does.
        std::vector<float> same = start;
        loops.output(v.data(), static_cast<int>(v.size()), same.data(), same.data(), true);
        for (std::size_t i = 0; i < v.size(); ++i) {
            // The order matters because float addition is not associative: start + 2 * v can
            // differ in the last bit. A loop that loaded both outputs before storing either would
            // add v only once when they share a buffer.
            const float want = (start[i] + v[i]) + v[i];
            ASSERT_EQ(std::memcmp(&same[i], &want, sizeof want), 0);
        }
    });
}

}  // namespace
}  // namespace morvox

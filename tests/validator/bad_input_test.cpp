// Bad samples from the host: NaN, infinities, huge values, denormals. The
// output must stay finite throughout, and once the bad samples stop the
// plug-in must forget them: its output comes back to exactly what a fresh
// instance gives for the same clean signal once every memory in the chain
// has flushed.
//
// What "flushed" takes: the two converters and the ring are finite memories
// (about 500 host samples between them), the compressor's smoothed band
// energy forgets through its fast attack, and the voice filters are float
// recursions that forget only by decaying. A recursion that keeps running on
// a signal never returns to the exact float state of a fresh one: the two
// runs stay a rounding apart and now and then round one output step apart.
// A stretch of silence lets the state decay into the flushed denormal range,
// after which the two runs are identical.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "engine/programs.h"
#include "tests/support/figures.h"
#include "tests/support/plugin_fixture.h"
#include "tests/support/signals.h"
#include "tests/validator/checked_instance.h"

namespace morvox::test {
namespace {

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kMax = std::numeric_limits<float>::max();

struct BadKind {
    const char* name;
    std::vector<float> values;  // cycled over the bad stretch
};

const std::vector<BadKind>& badKinds()
{
    static const std::vector<BadKind> kinds = {
        {"NaN", {kNan}},
        {"negative NaN", {-kNan}},
        {"+Inf", {kInf}},
        {"-Inf", {-kInf}},
        {"+1e30", {1e30f}},
        {"-1e30", {-1e30f}},
        {"largest float", {kMax, -kMax}},
        {"denormals", {std::numeric_limits<float>::denorm_min(), -1e-40f, 1e-39f}},
        {"everything mixed", {kNan, kInf, 1e30f, -kInf, -1e30f, 1e-40f, kMax, 0.5f, -kNan}},
    };
    return kinds;
}

/// Both channels of a replacing run in blocks of `block` samples.
std::vector<float> run(int program, const std::vector<float>& input, int block)
{
    CheckedInstance plugin(pluginLibrary().instantiate());
    plugin.setProgram(program);
    std::vector<float> out0(input.size()), out1(input.size());
    for (std::size_t done = 0; done < input.size(); done += static_cast<std::size_t>(block)) {
        const int n = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(block), input.size() - done));
        float* inputs[2] = {const_cast<float*>(input.data()) + done, const_cast<float*>(input.data()) + done};
        float* outputs[2] = {out0.data() + done, out1.data() + done};
        plugin.block(BlockCall::Replacing, inputs, outputs, n);
    }
    for (std::size_t i = 0; i < input.size(); ++i) {
        if (!std::isfinite(out0[i]) || std::fpclassify(out0[i]) == FP_SUBNORMAL) {
            ADD_FAILURE() << "program " << program << ": output " << out0[i] << " at " << i;
            break;
        }
        if (!sameBits(out0[i], out1[i])) {
            ADD_FAILURE() << "program " << program << ": channels differ at " << i;
            break;
        }
    }
    return out0;
}

/// `clean` with samples [start, start + length) replaced by the kind's values.
std::vector<float> withBadStretch(std::vector<float> clean, const BadKind& kind, int start, int length)
{
    for (int i = 0; i < length; ++i)
        clean[static_cast<std::size_t>(start + i)] = kind.values[static_cast<std::size_t>(i) % kind.values.size()];
    return clean;
}

TEST(BadInput, OutputStaysFiniteOnEveryProgram)
{
    // Single bad samples in a voice, a burst, and whole blocks of nothing
    // else, with block sizes that do and do not line up with the burst.
    ASSERT_TRUE(pluginLibrary().ok()) << pluginLibrary().error();
    long badSamplesTried = 0;
    const auto clean = voiceLike(16000, 44100.0, 0.8, 51);
    for (const BadKind& kind : badKinds()) {
        auto input = withBadStretch(clean, kind, 2000, 1);
        input = withBadStretch(input, kind, 2500, 1);
        input = withBadStretch(input, kind, 5000, 3000);
        for (int program = 0; program < 8; ++program) {
            SCOPED_TRACE(std::string(kind.name) + ", program " + std::to_string(program));
            run(program, input, program % 2 ? 1000 : 333);
            run(program, std::vector<float>(3000, kind.values[0]), 512);
            badSamplesTried += 3002 + 3000;
        }
    }
    reportFigure("bad_input.samples", badSamplesTried);
    CheckedInstance::reportFigures();
    reportFigure("bad_input.kinds", static_cast<long>(badKinds().size()));
}

TEST(BadInput, AfterSilenceTheOutputIsExactlyAFreshInstances)
{
    // A voice, 2000 bad samples, silence, the voice again; against a fresh
    // instance given zeros in place of the bad samples. From 4000 samples
    // after the bad ones on, the two are identical, bit for bit. (Measured:
    // the last difference comes at most 1300 samples after them.)
    //
    // The silence has to outlast every memory. Without the compressor,
    // 12000 samples let the voice filters decay into the flushed range. With
    // it, a burst of huge finite values drives the smoothed band energy to
    // full scale, and in silence the energy falls by 5 % a frame: 440
    // frames, 194000 samples, until it is zero again. A shorter silence
    // leaves the energy high when the voice returns, the first frames get a
    // different gain, and the voice filter then carries that difference on
    // (see the next test).
    ASSERT_TRUE(pluginLibrary().ok()) << pluginLibrary().error();
    long badSamplesTried = 0;
    constexpr int kStart = 20000, kBad = 2000, kBound = 4000, kVoiceAgain = 10000;
    for (int program = 0; program < 8; ++program) {
        const int silence = kBuiltInPrograms[program].drc != 0 ? 200000 : 12000;
        auto clean = voiceLike(kStart + kBad + silence + kVoiceAgain, 44100.0, 0.8, 52);
        std::fill(clean.begin() + kStart, clean.begin() + kStart + kBad + silence, 0.0f);
        const auto fresh = run(program, clean, 4096);
        for (const BadKind& kind : badKinds()) {
            const auto recovered = run(program, withBadStretch(clean, kind, kStart, kBad), 4096);
            for (std::size_t i = kStart + kBad + kBound; i < clean.size(); ++i)
                ASSERT_TRUE(sameBits(recovered[i], fresh[i]))
                    << kind.name << ", program " << program << ": sample " << i << " is " << recovered[i]
                    << ", a fresh instance gives " << fresh[i];
            badSamplesTried += kBad;
        }
    }
    reportFigure("bad_input.samples", badSamplesTried);
    CheckedInstance::reportFigures();
}

TEST(BadInput, WithoutSilenceTheCompressorForgetsExactlyAndTheVoiceFiltersToAStep)
{
    // The same without the silence: the voice goes on straight after the
    // bad samples, in both runs. The converters, the ring and the
    // compressor's smoothed energy come back exactly (the energy within
    // about 60 frames: each rise of the voice level pulls the two runs'
    // energies together by a factor of 7), so the programs without a voice
    // filter match a fresh instance bit for bit. With a voice filter the
    // two float states stay a rounding apart forever; the filter's output
    // then differs now and then by one Q15 step, which the output gain and
    // the up converter turn into at most two steps times the gain.
    ASSERT_TRUE(pluginLibrary().ok()) << pluginLibrary().error();
    long badSamplesTried = 0;
    constexpr int kStart = 20000, kBad = 2000, kBound = 40000;
    const auto clean = voiceLike(kStart + kBad + kBound + 20000, 44100.0, 0.8, 53);
    const float gains[8] = {1, 2, 2, 4, 1, 2, 2, 4};
    for (const BadKind& kind : badKinds()) {
        const auto bad = withBadStretch(clean, kind, kStart, kBad);
        for (int program = 0; program < 8; ++program) {
            const auto fresh = run(program, clean, 1024);
            const auto recovered = run(program, bad, 1024);
            const bool voiced = program % 4 != 0;
            const double tolerance = voiced ? 2.0 * gains[program] / 32768.0 : 0.0;
            for (std::size_t i = kStart + kBad + kBound; i < clean.size(); ++i)
                ASSERT_LE(std::fabs(static_cast<double>(recovered[i]) - fresh[i]), tolerance)
                    << kind.name << ", program " << program << ": sample " << i;
            badSamplesTried += kBad;
        }
    }
    reportFigure("bad_input.samples", badSamplesTried);
    CheckedInstance::reportFigures();
}

}  // namespace
}  // namespace morvox::test

// Audio through the built plug-in, driven as a host drives it, checked bit
// for bit against a stream-level model of the chain and against what the
// chain should do to simple signals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "tests/support/plugin_fixture.h"
#include "tests/support/reference_chain.h"
#include "tests/support/signals.h"

namespace morvox::test {
namespace {

constexpr double kHostRate = 44100.0;

/// Feeds `input` to the plug-in in blocks of the given sizes (cycled) with
/// processReplacing and checks every output sample against the model, on
/// both channels.
void expectMatchesModel(host::PluginInstance& plugin, ReferenceChain& model, const std::vector<float>& input,
                        const std::vector<int>& blockSizes, const char* what)
{
    std::vector<float> out0(input.size()), out1(input.size());
    std::size_t done = 0;
    for (std::size_t b = 0; done < input.size(); ++b) {
        const int n = static_cast<int>(std::min<std::size_t>(blockSizes[b % blockSizes.size()], input.size() - done));
        plugin.processReplacing(input.data() + done, out0.data() + done, out1.data() + done, n);
        const auto expected = model.process(input.data() + done, n);
        for (int i = 0; i < n; ++i) {
            ASSERT_TRUE(sameBits(out0[done + i], expected[i]))
                << what << ": sample " << done + i << " (block " << b << " of " << n << ") is " << out0[done + i]
                << ", expected " << expected[i];
            ASSERT_TRUE(sameBits(out1[done + i], out0[done + i])) << what << ": channels differ at " << done + i;
        }
        done += n;
    }
}

/// Plays a script of blocks (their lengths) and suspends (kSuspend) on the
/// plug-in and the model, from input[start] on, checking every block.
constexpr int kSuspend = -1;
void expectScriptMatchesModel(host::PluginInstance& plugin, ReferenceChain& model, const std::vector<float>& input,
                              int start, std::initializer_list<int> script)
{
    std::vector<float> out0(input.size()), out1(input.size());
    int done = start;
    for (int n : script) {
        if (n == kSuspend) {
            plugin.suspend();
            model.suspend();
            continue;
        }
        plugin.processReplacing(input.data() + done, out0.data(), out1.data(), n);
        const auto expected = model.process(input.data() + done, n);
        for (int i = 0; i < n; ++i)
            ASSERT_TRUE(sameBits(out0[i], expected[i])) << "sample " << done + i << ", block of " << n;
        done += n;
    }
}

TEST(Pipeline, EveryProgramMatchesTheModelForEveryBlockSize)
{
    const std::vector<int> sizes = {512, 1,    2, 3, 64, 441, 0, 2719, 2720, 10000, 7,  2, 1, 1,
                                    333, 4096, 4, 5, 6,  8,   9, 10,   11,   12,    13, 1, 5, 9};
    const auto input = voiceLike(60000, kHostRate, 0.6, 7);
    for (int program = 0; program < 8; ++program) {
        auto plugin = openInstance();
        ASSERT_NE(plugin, nullptr);
        plugin->setProgram(program);
        ReferenceChain model;
        model.setProgram(program);
        expectMatchesModel(*plugin, model, input, sizes, kBuiltInPrograms[program].name);
        if (::testing::Test::HasFatalFailure())
            return;
        // The block sizes above reach every case of the output step.
        const auto& surplus = model.surplusCounts();
        for (int d : {-3, -2, -1, 0, 1, 2, 3})
            EXPECT_GT(surplus[d + 3], 0) << "never saw m - n = " << d;
        EXPECT_GT(model.emptyConversions(), 0);
    }
}

TEST(Pipeline, ProgramChangesAndSuspendsMatchTheModel)
{
    auto plugin = openInstance();
    ReferenceChain model;
    const auto input = voiceLike(3000, kHostRate, 0.5, 11);
    std::mt19937 random(5);
    std::vector<float> out0(3000), out1(3000);
    for (int round = 0; round < 150; ++round) {
        // Up to three program changes and suspends between two blocks.
        for (int actions = static_cast<int>(random() % 4); actions > 0; --actions) {
            if (random() % 2) {
                const int program = static_cast<int>(random() % 8);
                plugin->setProgram(program);
                model.setProgram(program);
                EXPECT_EQ(plugin->program(), program);
            } else {
                plugin->suspend();
                model.suspend();
            }
        }
        const int n = static_cast<int>(random() % 3 == 0 ? random() % 8 : random() % 1500);
        const int start = static_cast<int>(random() % (3000 - n));
        plugin->processReplacing(input.data() + start, out0.data(), out1.data(), n);
        const auto expected = model.process(input.data() + start, n);
        for (int i = 0; i < n; ++i)
            ASSERT_TRUE(sameBits(out0[i], expected[i])) << "round " << round << " sample " << i;
    }
}

TEST(Pipeline, ASuspendAfterAFewSamplesOfAVoiceMatchesTheModel)
{
    // After a program change, a first block of 22 to 29 host samples brings
    // 8 to 10 internal ones: fewer than a voice's longest history, so after
    // the suspend the voice continues from those samples and the zeros
    // before them, not from what the whole ring held before the change
    // (25000 host samples fill it once).
    const auto input = voiceLike(30000, kHostRate, 0.5, 13);
    for (int program : {1, 2, 3, 5, 6, 7}) {
        for (int first = 22; first <= 29; ++first) {
            SCOPED_TRACE(testing::Message() << kBuiltInPrograms[program].name << ", first block " << first);
            auto plugin = openInstance();
            ReferenceChain model;
            plugin->setProgram(program);
            model.setProgram(program);
            expectScriptMatchesModel(*plugin, model, input, 0, {25000});
            plugin->setProgram(program);
            model.setProgram(program);
            expectScriptMatchesModel(*plugin, model, input, 25000, {first, kSuspend, 512, 700});
            if (::testing::Test::HasFatalFailure())
                return;
        }
    }
}

TEST(Pipeline, TwoSuspendsAFewSamplesApartMatchTheModel)
{
    // A suspend in the middle of a voice's stream, a short block, and a
    // second suspend: the voice's history at the second one reaches back
    // past the first into the samples before it.
    const auto input = voiceLike(30000, kHostRate, 0.5, 17);
    for (int program : {1, 2, 3, 5, 6, 7}) {
        for (int first : {3, 9, 14, 20, 25, 29}) {
            SCOPED_TRACE(testing::Message() << kBuiltInPrograms[program].name << ", short block " << first);
            auto plugin = openInstance();
            ReferenceChain model;
            plugin->setProgram(program);
            model.setProgram(program);
            expectScriptMatchesModel(*plugin, model, input, 0, {25000, kSuspend, first, kSuspend, 512, 700});
            if (::testing::Test::HasFatalFailure())
                return;
        }
    }
}

TEST(Pipeline, ProcessAddsExactlyWhatProcessReplacingStores)
{
    auto replacing = openInstance();
    auto adding = openInstance();
    replacing->setProgram(7);
    adding->setProgram(7);
    const auto input = voiceLike(20000, kHostRate, 0.7, 3);
    const auto prior = whiteNoise(20000, 0.5, 9);
    std::vector<float> r0(20000, 9.0f), r1(20000, -9.0f);
    std::vector<float> a0 = prior, a1(20000, 0.25f);
    for (int done = 0; done < 20000; done += 500) {
        replacing->processReplacing(input.data() + done, r0.data() + done, r1.data() + done, 500);
        adding->process(input.data() + done, a0.data() + done, a1.data() + done, 500);
    }
    for (int i = 0; i < 20000; ++i) {
        ASSERT_TRUE(sameBits(r0[i], r1[i])) << i;
        ASSERT_TRUE(sameBits(a0[i], prior[i] + r0[i])) << i;
        ASSERT_TRUE(sameBits(a1[i], 0.25f + r0[i])) << i;
    }
}

TEST(Pipeline, OnlyTheFirstInputMattersAndBuffersMayBeShared)
{
    const auto input = voiceLike(9000, kHostRate, 0.5, 21);
    const auto other = whiteNoise(9000, 0.9, 22);
    auto reference = openInstance();
    auto noisySecond = openInstance();
    auto inPlace = openInstance();
    std::vector<float> expected0(9000), expected1(9000), out0(9000), out1(9000);
    std::vector<float> shared = input, spare(9000);
    for (int done = 0; done < 9000; done += 900) {
        reference->processReplacing(input.data() + done, expected0.data() + done, expected1.data() + done, 900);

        float* inputs[2] = {const_cast<float*>(input.data()) + done, const_cast<float*>(other.data()) + done};
        float* outputs[2] = {out0.data() + done, out1.data() + done};
        noisySecond->effect()->processReplacing(noisySecond->effect(), inputs, outputs, 900);

        float* sharedInputs[2] = {shared.data() + done, shared.data() + done};
        float* sharedOutputs[2] = {shared.data() + done, spare.data() + done};
        inPlace->effect()->processReplacing(inPlace->effect(), sharedInputs, sharedOutputs, 900);
    }
    for (int i = 0; i < 9000; ++i) {
        ASSERT_TRUE(sameBits(out0[i], expected0[i])) << i;
        ASSERT_TRUE(sameBits(shared[i], expected0[i])) << i;
    }
}

TEST(Pipeline, AnEmptyBlockChangesNothing)
{
    const auto input = voiceLike(5000, kHostRate, 0.5, 4);
    auto plain = openInstance();
    auto withEmpty = openInstance();
    std::vector<float> a0(5000), a1(5000), b0(5000, 3.0f), b1(5000, 3.0f);
    for (int done = 0; done < 5000; done += 1000) {
        plain->processReplacing(input.data() + done, a0.data() + done, a1.data() + done, 1000);
        withEmpty->processReplacing(input.data() + done, b0.data() + done, b1.data() + done, 0);
        EXPECT_EQ(b0[done], 3.0f);
        withEmpty->processReplacing(input.data() + done, b0.data() + done, b1.data() + done, 1000);
        withEmpty->processReplacing(input.data() + done, b0.data() + done, b1.data() + done, -4);
    }
    for (int i = 0; i < 5000; ++i)
        ASSERT_TRUE(sameBits(a0[i], b0[i])) << i;
}

TEST(Pipeline, ASineComesOutDelayedAndSlightlyLouder)
{
    // The ring delays by 160 internal samples = 440 host samples; before
    // that the up converter sees only silence.
    auto plugin = openInstance();
    const auto input = sine(44100, 1000.0, kHostRate, 0.5);
    std::vector<float> out0(44100), out1(44100);
    for (int done = 0; done < 44100; done += 441)
        plugin->processReplacing(input.data() + done, out0.data() + done, out1.data() + done, 441);
    for (int i = 0; i < 439; ++i)
        ASSERT_EQ(out0[i], 0.0f) << i;
    EXPECT_NE(out0[445], 0.0f);

    // Each converter's passband gain is about 1.05, so the pair's about 1.11.
    const double gain = peak(out0.data() + 4000, 40000) / 0.5;
    EXPECT_NEAR(gain, 1.05 * 1.05, 0.01);

    // Delay: 440 host samples in the ring plus 17.875 in each converter,
    // less what the output step takes from the front: the converter pair
    // runs 0 to 3 samples ahead of the host, and a block drops up to one
    // converted sample at its front, so the output leads by 0 to 4 samples.
    double re = 0.0, im = 0.0;
    for (int i = 4000; i < 44100; ++i) {
        re += out0[i] * std::sin(2.0 * M_PI * 1000.0 * i / kHostRate);
        im += out0[i] * std::cos(2.0 * M_PI * 1000.0 * i / kHostRate);
    }
    double delay = -std::atan2(im, re) / (2.0 * M_PI) * kHostRate / 1000.0;
    const double period = kHostRate / 1000.0;
    while (delay < 440.0)
        delay += period;
    EXPECT_LE(delay, 440.0 + 2 * 17.875);
    EXPECT_GE(delay, 440.0 + 2 * 17.875 - 4.0);
}

TEST(Pipeline, AResetIsFollowedBySilenceNotOldAudio)
{
    auto plugin = openInstance();
    const auto loud = sine(20000, 300.0, kHostRate, 0.8);
    std::vector<float> out0(20000), out1(20000);
    plugin->processReplacing(loud.data(), out0.data(), out1.data(), 20000);
    plugin->suspend();
    // Silence in. The up converter's tail ends within 36 host samples; the
    // ring then reads out 160 internal samples of silence (not the audio it
    // held before the reset), and after them comes what the down converter
    // still held of the old input (its last 36 host samples), then silence.
    const std::vector<float> silence(4000, 0.0f);
    plugin->processReplacing(silence.data(), out0.data(), out1.data(), 4000);
    EXPECT_EQ(peak(out0.data() + 40, 400), 0.0);
    EXPECT_GT(peak(out0.data() + 440, 60), 0.0);
    EXPECT_EQ(peak(out0.data() + 540, 3460), 0.0);
}

/// Average power spectrum (Hann-windowed segments of 1024) of x.
std::vector<double> powerSpectrum(const std::vector<float>& x)
{
    const int size = 1024;
    std::vector<double> power(size / 2 + 1, 0.0);
    for (std::size_t start = 0; start + size <= x.size(); start += size / 2) {
        for (int k = 0; k <= size / 2; ++k) {
            double re = 0.0, im = 0.0;
            for (int i = 0; i < size; i += 1) {
                const double w = 0.5 - 0.5 * std::cos(2.0 * M_PI * i / size);
                const double v = w * x[start + i];
                re += v * std::cos(2.0 * M_PI * k * i / size);
                im -= v * std::sin(2.0 * M_PI * k * i / size);
            }
            power[k] += re * re + im * im;
        }
    }
    return power;
}

TEST(Pipeline, VoicesShapeWhiteNoiseAsTheirFiltersPredict)
{
    // Peak of each voice, as a fraction of the internal rate, and at 44.1 kHz.
    struct Case {
        int program;
        double peakFraction;
        double tolerance;
    };
    const Case cases[] = {{1, 0.35, 0.03}, {2, 0.26, 0.03}, {3, 0.185, 0.01}};
    const double internalRate = kHostRate * 4.0 / 11.0;
    const auto noise = whiteNoise(16384 + 2000, 0.3, 17);
    for (const auto& c : cases) {
        auto plugin = openInstance();
        plugin->setProgram(c.program);
        std::vector<float> out0(noise.size()), out1(noise.size());
        for (std::size_t done = 0; done < noise.size(); done += 512) {
            const int n = static_cast<int>(std::min<std::size_t>(512, noise.size() - done));
            plugin->processReplacing(noise.data() + done, out0.data() + done, out1.data() + done, n);
        }
        const auto power = powerSpectrum(std::vector<float>(out0.begin() + 2000, out0.end()));
        std::size_t best = 1;
        for (std::size_t k = 1; k < power.size(); ++k)
            if (power[k] > power[best])
                best = k;
        const double peakHz = static_cast<double>(best) * kHostRate / 1024.0;
        EXPECT_NEAR(peakHz / internalRate, c.peakFraction, c.tolerance) << "program " << c.program;
        // DC is blocked: the lowest bin (43 Hz) is more than 30 dB down.
        EXPECT_LT(power[1], power[best] * 1e-3) << "program " << c.program;
    }
}

}  // namespace
}  // namespace morvox::test

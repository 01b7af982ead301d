// Compressor frame engine: band measurement, smoothing, gains, and whole
// frames through processFrame.
#include "compressor/drc_engine.h"

#include "fixedpoint/fft.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

namespace morvox {
namespace {

using fixedpoint::Word16;
using fixedpoint::Word32;

constexpr double pi = 3.14159265358979323846;
constexpr BandRange oneBand[kMaxBands] = {{1, 128}, {0, 0}, {0, 0}, {0, 0}, {0, 0}};
constexpr BandRange fiveBands[kMaxBands] = {{1, 8}, {9, 16}, {17, 32}, {33, 64}, {65, 128}};

// Q15 samples of a sine of the given level (dBFS, peak), period in samples.
std::vector<Word16> sine(double dbfs, double period, int frames)
{
    const double amplitude = 32768.0 * std::pow(10.0, dbfs / 20.0);
    std::vector<Word16> x(kFrameSamples * frames);
    for (std::size_t n = 0; n < x.size(); ++n) {
        x[n] = static_cast<Word16>(std::lround(amplitude * std::sin(2 * pi * double(n) / period)));
    }
    return x;
}

// Runs every frame of the signal through the engine, in place.
void compress(DrcEngine& engine, std::vector<Word16>& signal, Word16 mode)
{
    for (std::size_t start = 0; start + kFrameSamples <= signal.size(); start += kFrameSamples) {
        engine.processFrame(&signal[start], mode);
    }
}

double energyDb(const std::vector<Word16>& x, int from, int to)
{
    double sum = 0;
    for (int n = from; n < to; ++n) {
        sum += double(x[n]) * x[n];
    }
    return 10 * std::log10(sum);
}

// Curve B in double precision: gain in dB at a level in dB.
double curveBGainDb(double level)
{
    const double in[] = {-48, -39, -21, 0};
    const double out[] = {-45, -30, -12, -9};
    int i = 0;
    while (i < 2 && level > in[i + 1]) {
        ++i;
    }
    const double g0 = out[i] - in[i];
    const double g1 = out[i + 1] - in[i + 1];
    return g0 + (g1 - g0) * (level - in[i]) / (in[i + 1] - in[i]);
}

double outputFilterDb(double frequency)
{
    std::complex<double> h = 0;
    for (int k = 0; k < kOutputTapCount; ++k) {
        h += double(outputTaps[k]) * std::polar(1.0, -2 * pi * frequency * k);
    }
    return 20 * std::log10(std::abs(h) / 16384);
}

// What measureBands should find for a 196-sample analysis block (before
// normalisation), from a double DFT: sum over bins 1..128 of twice the
// squared coefficients of DFT/128, the Nyquist coefficient counted twice.
double modelBandEnergy(const std::array<Word16, kBlockSamples>& block)
{
    double energy = 0;
    for (int k = 1; k <= 128; ++k) {
        std::complex<double> x = 0;
        for (int n = 0; n < kBlockSamples; ++n) {
            x += double(block[n]) * std::polar(1.0, -2 * pi * k * n / kBlockSamples);
        }
        x /= 128.0;
        energy += (k == 128 ? 4.0 : 2.0) * std::norm(x);
    }
    return energy;
}

TEST(ScaleQ31, TruncatedPartialProducts)
{
    // -1000000 = -16 * 65536 + 2 * 24288: 4433 * -16 * 2 = -141856 and
    // 4433 * 24288 * 2 >> 15 = 6571, so -135285 (exact: -135284.4).
    EXPECT_EQ(scaleQ31(-1000000, 4433), -135285);
    EXPECT_EQ(scaleQ31(fixedpoint::MAX_32, 32767), 2147418110);  // exact 2147418111.0
    EXPECT_EQ(scaleQ31(0, 31167), 0);
    EXPECT_EQ(scaleQ31(fixedpoint::MIN_32, 16384), -1073741824);

    std::uint32_t seed = 99;
    for (int i = 0; i < 20000; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const auto L = static_cast<Word32>(seed);
        const auto g = static_cast<Word16>(seed >> 7);
        const double exact = double(L) * g / 32768.0;
        ASSERT_NEAR(scaleQ31(L, g), exact, 2.0) << L << " " << g;
    }
}

TEST(MeasureBandEnergies, SumsBothCoefficientsAndNyquistTwice)
{
    std::array<Word16, kBlockSamples> spectrum;
    spectrum.fill(100);
    Word32 energies[kMaxBands] = {};
    // s = -7 makes the shift 2*s + 10 + 4 = 0.
    measureBandEnergies(spectrum.data(), -7, 10, oneBand, 1, energies);
    EXPECT_EQ(energies[0], 127 * 2 * (2 * 10000) + 2 * (2 * 10000));  // 5120000
    EXPECT_EQ(energies[1], 0);                                        // bands past bandCount untouched

    measureBandEnergies(spectrum.data(), -7, 10, fiveBands, 5, energies);
    const Word32 expected[] = {8 * 40000, 8 * 40000, 16 * 40000, 32 * 40000, 63 * 40000 + 40000};
    for (int b = 0; b < 5; ++b) {
        EXPECT_EQ(energies[b], expected[b]) << b;
    }

    // Each step of s is a factor 4; a negative shift saturates.
    measureBandEnergies(spectrum.data(), -6, 10, oneBand, 1, energies);
    EXPECT_EQ(energies[0], 5120000 / 4);
    spectrum.fill(30000);
    measureBandEnergies(spectrum.data(), -8, 10, oneBand, 1, energies);
    EXPECT_EQ(energies[0], fixedpoint::MAX_32);
}

TEST(SmoothBandEnergies, AttackKeeps4433AndReleaseKeeps31167)
{
    const struct {
        Word32 previous;
        Word32 measured;
        Word32 smoothed;
    } rows[] = {
        {0, 1000000, 864715},         // rise from silence: keeps 135285 of the gap
        {1000000, 0, 951141},         // fall to silence: 1000000 * 0.95114
        {500000, 500000, 500000},     // equal: unchanged
        {2000000, 1000000, 1951141},  // fall
        {1000000, 3000000, 2729431},  // rise: keeps 270569 of the 2000000 gap
    };
    for (const auto& row : rows) {
        Word32 smoothed[kMaxBands] = {row.previous, 7, 7, 7, 7};
        const Word32 measured[kMaxBands] = {row.measured, 0, 0, 0, 0};
        smoothBandEnergies(measured, 1, smoothed);
        EXPECT_EQ(smoothed[0], row.smoothed) << row.previous << " -> " << row.measured;
        EXPECT_EQ(smoothed[1], 7);
    }
}

TEST(ApplyBandGains, EveryCoefficientScaledOnceByItsBand)
{
    // 16384 * g / 32768 = g / 2 exactly; a second scaling would show.
    const Word16 gains[kMaxBands] = {1000, 2000, 3000, 4000, 5000};
    std::array<Word16, kBlockSamples> spectrum;

    spectrum.fill(16384);
    applyBandGains(spectrum.data(), fiveBands, 5, gains);
    EXPECT_EQ(spectrum[0], 500);     // DC with band 1's gain
    EXPECT_EQ(spectrum[128], 2500);  // Nyquist with band 5's gain, once
    for (int b = 0; b < 5; ++b) {
        for (int k = fiveBands[b].firstBin; k < std::min<int>(fiveBands[b].lastBin + 1, 128); ++k) {
            ASSERT_EQ(spectrum[k], gains[b] / 2) << k;
            ASSERT_EQ(spectrum[kBlockSamples - k], gains[b] / 2) << k;
        }
    }

    spectrum.fill(16384);
    applyBandGains(spectrum.data(), oneBand, 1, gains);
    for (int i = 0; i < kBlockSamples; ++i) {
        ASSERT_EQ(spectrum[i], 500) << i;
    }

    // Rounded to nearest: 3 * 16384 / 32768 = 1.5 -> 2, -1.5 -> -1.
    spectrum.fill(3);
    spectrum[5] = -3;
    const Word16 half[kMaxBands] = {16384};
    applyBandGains(spectrum.data(), oneBand, 1, half);
    EXPECT_EQ(spectrum[4], 2);
    EXPECT_EQ(spectrum[5], -1);
}

TEST(DrcEngine, ConstructedWithOneEmptyBand)
{
    const DrcEngine engine;
    EXPECT_EQ(engine.activeBands(), 1);
    for (int b = 0; b < kMaxBands; ++b) {
        EXPECT_EQ(engine.smoothedEnergy(b), 0);
    }
}

TEST(DrcEngine, ModeTwoSelectsFiveBandsEveryOtherModeOne)
{
    const struct {
        Word16 mode;
        const BandRange* layout;
        Word16 count;
    } rows[] = {{2, fiveBands, 5}, {1, oneBand, 1}, {0, oneBand, 1}, {3, oneBand, 1}, {-1, oneBand, 1}};
    DrcEngine engine;
    std::array<Word16, kFrameSamples> frame{};
    for (const auto& row : rows) {
        engine.processFrame(frame.data(), row.mode);
        EXPECT_EQ(engine.activeBands(), row.count) << row.mode;
        for (int b = 0; b < kMaxBands; ++b) {
            EXPECT_EQ(engine.band(b).firstBin, row.layout[b].firstBin) << row.mode;
            EXPECT_EQ(engine.band(b).lastBin, row.layout[b].lastBin) << row.mode;
        }
    }
}

TEST(DrcEngine, SilenceGivesSilence)
{
    for (const Word16 mode : {Word16{1}, Word16{2}}) {
        DrcEngine engine;
        std::vector<Word16> signal(kFrameSamples * 8, 0);
        compress(engine, signal, mode);
        EXPECT_TRUE(std::all_of(signal.begin(), signal.end(), [](Word16 x) { return x == 0; }));
        EXPECT_EQ(engine.smoothedEnergy(0), 0);
    }
}

TEST(DrcEngine, ClickPeaks24SamplesLater)
{
    // 136 and 150 land in the crossfade (output positions 0 and 14 of the
    // next frame sit in the region shared by two analysis blocks).
    for (const int n : {0, 57, 136, 150, 300, 475, 619}) {
        DrcEngine engine;
        std::vector<Word16> signal(kFrameSamples * 5, 0);
        signal[n] = 10000;
        compress(engine, signal, 1);
        const auto peak = std::max_element(signal.begin(), signal.end(),
                                           [](Word16 a, Word16 b) { return std::abs(int{a}) < std::abs(int{b}); });
        EXPECT_EQ(peak - signal.begin(), n + 24) << n;
    }
}

TEST(DrcEngine, FirstLoudFrameAttacksFromSilence)
{
    // The engine's measured energy of the first frame, rebuilt from the
    // frame stages and the transform.
    std::vector<Word16> signal = sine(-20, 16, 1);
    std::array<Word16, kBlockSamples> block;
    std::array<Word16, kBlockSamples> scratch;
    std::array<Word16, kHistorySamples> history{};
    frameAnalysis(block.data(), signal.data(), history.data());
    const double model = modelBandEnergy(block);
    const Word16 e1 = blockNormalize(block.data(), kHistorySamples + kFrameSamples, 1);
    fixedpoint::realFftForward(block.data(), scratch.data(), kBlockSamples);
    Word32 measured[kMaxBands] = {};
    measureBandEnergies(block.data(), static_cast<Word16>(e1 - 7), 10, oneBand, 1, measured);
    EXPECT_NEAR(measured[0], model, 0.01 * model);

    DrcEngine engine;
    compress(engine, signal, 1);
    EXPECT_EQ(engine.smoothedEnergy(0), measured[0] + scaleQ31(-measured[0], 4433));
    EXPECT_NEAR(engine.smoothedEnergy(0), measured[0] * (1 - 4433 / 32768.0), 2.0);
}

TEST(DrcEngine, SilenceAfterLoudFramesReleasesBy31167From2ndFrame)
{
    DrcEngine engine;
    std::vector<Word16> loud = sine(-10, 16, 10);
    compress(engine, loud, 1);
    const Word32 loudEnergy = engine.smoothedEnergy(0);

    // The first zero frame still analyses the loud frame's last 36 samples:
    // a fall, but not to zero.
    std::array<Word16, kFrameSamples> zeros{};
    engine.processFrame(zeros.data(), 1);
    const Word32 afterFirst = engine.smoothedEnergy(0);
    EXPECT_LT(afterFirst, loudEnergy);
    EXPECT_GT(afterFirst, scaleQ31(loudEnergy, 31167));

    // From then on the measured energy is 0 and each frame keeps exactly
    // 31167/32768 of the last.
    Word32 previous = afterFirst;
    for (int frame = 0; frame < 20; ++frame) {
        zeros.fill(0);
        engine.processFrame(zeros.data(), 1);
        ASSERT_EQ(engine.smoothedEnergy(0), scaleQ31(previous, 31167)) << frame;
        previous = engine.smoothedEnergy(0);
    }
}

TEST(DrcEngine, ZeroFrameAfterLoudOnesCarriesTheCrossfadeTail)
{
    // In the flat +9 dB stretch of the curve (gain word 11583), so the slight
    // release in the zero frame changes no gain. Its first 24 outputs are the
    // loud signal's last 24 samples, its samples 0..11 made up of the
    // previous frame's tail plus its own faded-in start: they must match the
    // ideal gained and filtered sine.
    DrcEngine engine;
    std::vector<Word16> signal = sine(-30, 16, 10);
    const std::vector<Word16> input = signal;
    compress(engine, signal, 1);
    std::array<Word16, kFrameSamples> zeros{};
    engine.processFrame(zeros.data(), 1);

    const auto ideal = [&](int n) {  // output sample n of the zero frame
        double y = 0;
        for (int k = 0; k < kOutputTapCount; ++k) {
            const int source = static_cast<int>(input.size()) + n - 24 - k;
            y += source < static_cast<int>(input.size()) ? outputTaps[k] / 16384.0 * input[source] : 0;
        }
        return y * 11583 / 4096;
    };
    for (int i = 0; i < 24; ++i) {
        EXPECT_NEAR(zeros[i], ideal(i), 30) << i;
    }
    // Past the last input sample and the filter's 15-sample ring, only
    // rounding noise is left (the sine peaks at about 2770 here).
    for (int i = 40; i < kFrameSamples; ++i) {
        EXPECT_LE(std::abs(int{zeros[i]}), 24) << i;
    }
}

TEST(DrcEngine, StaticCurveRaisesQuietAndLowersLoudSines)
{
    // A 1 kHz tone at a 16 kHz rate: 16-sample period, whole periods per
    // frame, so every analysis block after the first is the same and the
    // smoothed energy settles on its measured value.
    const struct {
        double dbfs;
        double minGainDb;
        double maxGainDb;
    } rows[] = {{-30, 8.0, 9.5}, {-3, -6.0, -4.0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.dbfs);
        const std::vector<Word16> input = sine(row.dbfs, 16, 40);
        std::vector<Word16> output = input;
        DrcEngine engine;
        compress(engine, output, 1);

        // Predicted from the double model of the band energy of a steady
        // block, curve B in dB and the output filter's response at 1/16 fs.
        std::array<Word16, kBlockSamples> block{};
        std::array<Word16, kHistorySamples> history;
        std::copy(input.end() - 2 * kFrameSamples - kHistorySamples, input.end() - 2 * kFrameSamples, history.begin());
        frameAnalysis(block.data(), &input[input.size() - 2 * kFrameSamples], history.data());
        const double energy = modelBandEnergy(block);
        EXPECT_NEAR(engine.smoothedEnergy(0), energy, 0.01 * energy);
        const double level = 10 * std::log10(energy / 2147483648.0);
        const double predicted = curveBGainDb(level) + outputFilterDb(1.0 / 16);

        // Output sample n + 24 comes from input sample n.
        const int from = kFrameSamples * 30;
        const int to = kFrameSamples * 40;
        const double measured = energyDb(output, from, to) - energyDb(input, from - 24, to - 24);
        EXPECT_NEAR(measured, predicted, 0.2);
        EXPECT_GT(measured, row.minGainDb);
        EXPECT_LT(measured, row.maxGainDb);
    }
}

TEST(DrcEngine, FiveBandsGiveEachBandItsOwnGain)
{
    // A loud tone in band 2 (bin 12) and a quiet one in band 5 (bin 96):
    // with one band both take the loud tone's cut, with five bands the quiet
    // tone is lifted by its own band's gain.
    const std::vector<Word16> loud = sine(-3, 256.0 / 12, 40);
    const std::vector<Word16> quiet = sine(-40, 256.0 / 96, 40);
    std::vector<Word16> input(loud.size());
    for (std::size_t n = 0; n < input.size(); ++n) {
        input[n] = static_cast<Word16>(loud[n] + quiet[n]);
    }
    const auto toneDb = [](const std::vector<Word16>& x, int from, double bin) {
        std::complex<double> sum = 0;
        for (int n = from; n < from + kBlockSamples * 5; ++n) {
            sum += double(x[n]) * std::polar(1.0, -2 * pi * bin * n / kBlockSamples);
        }
        return 20 * std::log10(std::abs(sum));
    };
    const int from = kFrameSamples * 30;
    double loudGain[2];
    double quietGain[2];
    for (int layout = 0; layout < 2; ++layout) {
        std::vector<Word16> output = input;
        DrcEngine engine;
        compress(engine, output, layout == 0 ? 1 : 2);
        loudGain[layout] = toneDb(output, from + 24, 12) - toneDb(input, from, 12);
        quietGain[layout] = toneDb(output, from + 24, 96) - toneDb(input, from, 96);
    }
    EXPECT_NEAR(quietGain[0] - outputFilterDb(96.0 / 256), loudGain[0] - outputFilterDb(12.0 / 256), 0.3);
    // The loud tone is cut in both layouts (slightly less with five bands,
    // whose band 2 misses the tone's leakage into its neighbours).
    EXPECT_LT(loudGain[0], -4.0);
    EXPECT_LT(loudGain[1], -3.5);
    EXPECT_GT(quietGain[1], quietGain[0] + 10);
    EXPECT_GT(quietGain[1], 5.0);
}

TEST(DrcEngine, ModeSwitchKeepsTheSmoothedEnergy)
{
    DrcEngine engine;
    std::vector<Word16> signal = sine(-10, 256.0 / 12, 11);  // bin 12: band 2 of five
    std::vector<Word16> next(signal.end() - kFrameSamples, signal.end());
    signal.resize(kFrameSamples * 10);
    compress(engine, signal, 1);
    const Word32 before = engine.smoothedEnergy(0);

    engine.processFrame(next.data(), 2);
    // Band 1 now measures almost nothing and releases from the one-band
    // value; band 2 attacks from zero towards nearly all of it.
    EXPECT_NEAR(engine.smoothedEnergy(0), before * (31167 / 32768.0), 0.01 * before);
    EXPECT_NEAR(engine.smoothedEnergy(1), before * (1 - 4433 / 32768.0), 0.03 * before);
    for (int b = 2; b < kMaxBands; ++b) {
        EXPECT_LT(engine.smoothedEnergy(b), before / 100) << b;
    }
}

}  // namespace
}  // namespace morvox

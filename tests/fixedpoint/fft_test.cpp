// Fixed-point real FFT: the tables against their rules, exact results for the
// signals whose transform is known to the unit, and every size from 4 to 256
// against a double-precision DFT.
#include "fixedpoint/fft.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <vector>

namespace morvox::fixedpoint {
namespace {

constexpr int kN = 256;
constexpr double kPi = 3.14159265358979323846;

// A transform run with guard words after data and scratch, so that an access
// beyond N words (a wrong stride for a smaller N) shows up as a changed guard.
class Transform {
public:
    explicit Transform(int n) : n_(n), data_(n + kGuard, kGuardValue), scratch_(n + kGuard, kGuardValue) { }

    std::vector<Word16> forward(const std::vector<Word16>& x) { return run(x, realFftForward); }
    std::vector<Word16> inverse(const std::vector<Word16>& spectrum) { return run(spectrum, realFftInverse); }

private:
    static constexpr int kGuard = 8;
    static constexpr Word16 kGuardValue = 0x5a5a;

    std::vector<Word16> run(const std::vector<Word16>& in, void (*transform)(Word16*, Word16*, Word16) noexcept)
    {
        std::copy(in.begin(), in.end(), data_.begin());
        transform(data_.data(), scratch_.data(), static_cast<Word16>(n_));
        for (int i = n_; i < n_ + kGuard; ++i) {
            EXPECT_EQ(data_[i], kGuardValue) << "data written beyond N = " << n_;
            EXPECT_EQ(scratch_[i], kGuardValue) << "scratch written beyond N = " << n_;
        }
        return {data_.begin(), data_.begin() + n_};
    }

    int n_;
    std::vector<Word16> data_;
    std::vector<Word16> scratch_;
};

// Forward DFT scaled by 2/N, in the half-complex layout.
std::vector<double> referenceForward(const std::vector<Word16>& x)
{
    const int n = static_cast<int>(x.size());
    std::vector<double> out(n);
    for (int k = 0; k <= n / 2; ++k) {
        double re = 0.0;
        double im = 0.0;
        for (int t = 0; t < n; ++t) {
            const double angle = 2.0 * kPi * static_cast<double>((k * t) % n) / n;
            re += x[t] * std::cos(angle);
            im -= x[t] * std::sin(angle);
        }
        out[k] = 2.0 * re / n;
        if (k != 0 && k != n / 2) {
            out[n - k] = 2.0 * im / n;
        }
    }
    return out;
}

// Inverse DFT scaled by 1/N of a half-complex spectrum.
std::vector<double> referenceInverse(const std::vector<Word16>& spectrum)
{
    const int n = static_cast<int>(spectrum.size());
    std::vector<double> out(n);
    for (int t = 0; t < n; ++t) {
        double sum = spectrum[0] + ((t % 2) == 0 ? 1.0 : -1.0) * spectrum[n / 2];
        for (int k = 1; k < n / 2; ++k) {
            const double angle = 2.0 * kPi * static_cast<double>((k * t) % n) / n;
            sum += 2.0 * (spectrum[k] * std::cos(angle) - spectrum[n - k] * std::sin(angle));
        }
        out[t] = sum / n;
    }
    return out;
}

// round(amplitude * f(2 pi bin t / n)) for t = 0..n-1, f = cos or sin.
std::vector<Word16> tone(int n, int bin, double amplitude, double (*f)(double))
{
    std::vector<Word16> x(n);
    for (int t = 0; t < n; ++t) {
        x[t] = static_cast<Word16>(std::lround(amplitude * f(2.0 * kPi * static_cast<double>((bin * t) % n) / n)));
    }
    return x;
}

double cosine(double a)
{
    return std::cos(a);
}
double sine(double a)
{
    return std::sin(a);
}

// Largest |got - expected| over all elements.
template <typename T>
double maxDeviation(const std::vector<Word16>& got, const std::vector<T>& expected)
{
    double worst = 0.0;
    for (std::size_t i = 0; i < got.size(); ++i) {
        worst = std::max(worst, std::abs(got[i] - static_cast<double>(expected[i])));
    }
    return worst;
}

TEST(FftTables, EveryEntryFollowsItsRule)
{
    for (int k = 0; k < 128; ++k) {
        const double scale = k < 96 ? 32768.0 : 32767.0;
        const double expected = k == 32 ? 32767.0 : std::round(scale * std::sin(2.0 * kPi * k / 128.0));
        EXPECT_EQ(twiddleTable[k], expected) << "T[" << k << "]";
    }
    for (int k = 0; k < 64; ++k) {
        EXPECT_EQ(splitTable[k], std::round(32767.0 * std::cos(2.0 * kPi * k / 256.0))) << "C[" << k << "]";
    }
    const std::array<std::pair<int, Word16>, 8> twiddleChecks{
        {{1, 1608}, {31, 32729}, {32, 32767}, {33, 32729}, {95, -32729}, {96, -32767}, {97, -32728}, {127, -1608}}};
    for (const auto& [k, value] : twiddleChecks) {
        EXPECT_EQ(twiddleTable[k], value) << "T[" << k << "]";
    }
    const std::array<std::pair<int, Word16>, 5> splitChecks{
        {{0, 32767}, {1, 32757}, {2, 32728}, {32, 23170}, {63, 804}}};
    for (const auto& [k, value] : splitChecks) {
        EXPECT_EQ(splitTable[k], value) << "C[" << k << "]";
    }
}

TEST(FftExact, ZeroStaysZeroBothWays)
{
    Transform fft(kN);
    const std::vector<Word16> zero(kN, 0);
    EXPECT_EQ(fft.forward(zero), zero);
    EXPECT_EQ(fft.inverse(zero), zero);
}

TEST(FftExact, ImpulseGivesFlatRealSpectrumAndBack)
{
    Transform fft(kN);
    std::vector<Word16> impulse(kN, 0);
    impulse[0] = 32767;
    std::vector<Word16> flat(kN, 0);
    std::fill(flat.begin(), flat.begin() + kN / 2 + 1, Word16{255});

    EXPECT_EQ(fft.forward(impulse), flat);
    std::vector<Word16> expected(kN, 0);
    expected[0] = 255;
    EXPECT_EQ(fft.inverse(flat), expected);
}

// The sum of two equal halves saturates inside the core before it is halved,
// so constants of 16384 and above end at 32766 instead of 2c.
TEST(FftExact, ConstantsGiveTwiceTheirValueAtDcUntilTheCoreSaturates)
{
    struct Case {
        Word16 value;
        Word16 dc;
    };
    const std::array<Case, 4> cases{{{8192, 16384}, {-8192, -16384}, {16384, 32766}, {32767, 32766}}};
    Transform fft(kN);
    for (const Case& c : cases) {
        std::vector<Word16> expected(kN, 0);
        expected[0] = c.dc;
        EXPECT_EQ(fft.forward(std::vector<Word16>(kN, c.value)), expected) << "constant " << c.value;
    }
}

TEST(FftExact, AlternatingSamplesGiveOnlyNyquist)
{
    Transform fft(kN);
    std::vector<Word16> x(kN);
    for (int t = 0; t < kN; ++t) {
        x[t] = static_cast<Word16>(t % 2 == 0 ? 10000 : -10000);
    }
    std::vector<Word16> expected(kN, 0);
    expected[kN / 2] = 20000;
    EXPECT_EQ(fft.forward(x), expected);
}

// A tone of amplitude 10000 at each bin 1..127: the bin holds the amplitude
// (cosine: real part, sine: minus the imaginary part), every other element ~0.
TEST(FftTones, EveryBinHoldsItsToneAndNothingElse)
{
    Transform fft(kN);
    for (int bin = 1; bin < kN / 2; ++bin) {
        for (const bool isSine : {false, true}) {
            const std::vector<Word16> x = tone(kN, bin, 10000.0, isSine ? sine : cosine);
            const std::vector<Word16> X = fft.forward(x);
            const int re = bin;
            const int im = kN - bin;
            if (isSine) {
                EXPECT_NEAR(X[im], -10000, 3) << "sine, bin " << bin;
                EXPECT_NEAR(X[re], 0, 2) << "sine, bin " << bin;
            } else {
                EXPECT_NEAR(X[re], 10000, 3) << "cosine, bin " << bin;
                EXPECT_NEAR(X[im], 0, 2) << "cosine, bin " << bin;
            }
            for (int i = 0; i < kN; ++i) {
                if (i != re && i != im) {
                    EXPECT_NEAR(X[i], 0, 4) << (isSine ? "sine" : "cosine") << ", bin " << bin << ", element " << i;
                }
            }
        }
    }
}

// Inverse of single-coefficient spectra; every halving rounds down, hence
// 39 for 10000/256 = 39.06 and -40 for -39.06.
TEST(FftExact, InverseOfSingleCoefficients)
{
    Transform fft(kN);
    std::vector<Word16> dc(kN, 0);
    dc[0] = 10000;
    EXPECT_EQ(fft.inverse(dc), std::vector<Word16>(kN, 39));

    std::vector<Word16> nyquist(kN, 0);
    nyquist[kN / 2] = 10000;
    std::vector<Word16> alternating(kN);
    for (int t = 0; t < kN; ++t) {
        alternating[t] = static_cast<Word16>(t % 2 == 0 ? 39 : -40);
    }
    EXPECT_EQ(fft.inverse(nyquist), alternating);

    std::vector<Word16> bin5(kN, 0);
    bin5[5] = 10000;
    const std::vector<Word16> x = fft.inverse(bin5);
    const std::vector<Word16> start{78, 77, 75, 72, 68, 63};
    EXPECT_EQ(std::vector<Word16>(x.begin(), x.begin() + 6), start);
    std::vector<double> expected(kN);
    for (int t = 0; t < kN; ++t) {
        expected[t] = 78.125 * std::cos(2.0 * kPi * 5.0 * t / kN);
    }
    EXPECT_LE(maxDeviation(x, expected), 2.0);
}

TEST(FftExact, MixedToneAndItsInverse)
{
    Transform fft(kN);
    std::vector<Word16> x(kN);
    std::vector<double> scaled(kN);
    for (int t = 0; t < kN; ++t) {
        x[t] = static_cast<Word16>(
            std::lround(10000.0 * std::sin(2.0 * kPi * 7.0 * t / kN) + 5000.0 * std::cos(2.0 * kPi * 40.0 * t / kN)));
        scaled[t] = x[t] / 128.0;
    }

    const std::vector<Word16> X = fft.forward(x);
    EXPECT_EQ(X[kN - 7], -9999);
    EXPECT_EQ(X[40], 4999);
    for (int i = 0; i < kN; ++i) {
        if (i != kN - 7 && i != 40) {
            EXPECT_LE(std::abs(X[i]), 2) << "element " << i;
        }
    }

    const std::vector<Word16> back = fft.inverse(X);
    EXPECT_EQ(std::vector<Word16>(back.begin(), back.begin() + 4), (std::vector<Word16>{37, 32, 10, -1}));
    EXPECT_LE(maxDeviation(back, scaled), 4.0);
    double bias = 0.0;
    for (int t = 0; t < kN; ++t) {
        bias += back[t] - scaled[t];
    }
    EXPECT_LT(bias / kN, -0.5) << "halvings round down, so the result lies below x/128 on average";
}

// N = 8, Re X[1] = 20000 and Re X[3] = -20000: exactly, x[n] = 5000 (cos(pi n/4)
// - cos(3 pi n/4)), +-7071 at odd n. The split step's difference of the two
// coefficients, 40000, saturates to 32767 before it is halved (16383, not
// 20000), so the odd samples come out at 16383 * sqrt 2 / 4 ~ 5792. A plain
// (a - b) >> 1 would give the unsaturated 7071.
TEST(FftExact, InverseSplitSaturatesBeforeHalving)
{
    Transform fft(8);
    const std::vector<Word16> spectrum{0, 20000, 0, -20000, 0, 0, 0, 0};
    EXPECT_EQ(fft.inverse(spectrum), (std::vector<Word16>{0, 5792, 0, -5792, 0, -5792, 0, 5792}));
}

// Every size against the double DFT: random signals with headroom forward,
// random spectra inverse, and the round trip returning x * 2/N.
TEST(FftSizes, EverySizeMatchesTheDoubleDft)
{
    std::mt19937 rng(7u);
    std::uniform_int_distribution<int> sample(-8000, 8000);
    std::uniform_int_distribution<int> coefficient(-3000, 3000);
    for (int n = 4; n <= kN; n *= 2) {
        Transform fft(n);
        for (int trial = 0; trial < 40; ++trial) {
            std::vector<Word16> x(n);
            std::vector<Word16> spectrum(n);
            for (int i = 0; i < n; ++i) {
                x[i] = static_cast<Word16>(sample(rng));
                spectrum[i] = static_cast<Word16>(coefficient(rng));
            }
            // Each stage's rounding adds under a unit, so the error floor grows with log2 N.
            const std::vector<Word16> X = fft.forward(x);
            EXPECT_LE(maxDeviation(X, referenceForward(x)), 1.0 + 0.75 * std::log2(n)) << "forward, N = " << n;
            EXPECT_LE(maxDeviation(fft.inverse(spectrum), referenceInverse(spectrum)), 1.0 + 0.5 * std::log2(n))
                << "inverse, N = " << n;

            std::vector<double> scaled(n);
            for (int i = 0; i < n; ++i) {
                scaled[i] = x[i] * 2.0 / n;
            }
            EXPECT_LE(maxDeviation(fft.inverse(X), scaled), 4.0) << "round trip, N = " << n;
        }
    }
}

// The tone examples hold for the smaller sizes too: a cosine at a bin
// lands in that bin's real part with the full amplitude.
TEST(FftSizes, SmallerSizesPlaceTonesInTheirBins)
{
    for (int n = 4; n < kN; n *= 2) {
        Transform fft(n);
        for (int bin = 1; bin < n / 2; ++bin) {
            const std::vector<Word16> X = fft.forward(tone(n, bin, 10000.0, cosine));
            EXPECT_NEAR(X[bin], 10000, 3) << "N = " << n << ", bin " << bin;
            EXPECT_NEAR(X[n - bin], 0, 2) << "N = " << n << ", bin " << bin;
        }
    }
}

}  // namespace
}  // namespace morvox::fixedpoint

// Static gain law: energy -> level -> gain (0.01 dB) -> Q12 gain word.
#include "compressor/gain_law.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace morvox {
namespace {

using fixedpoint::Word16;
using fixedpoint::Word32;

struct GainRow {
    Word32 energy;
    Word16 level;  // 0.01 dB, after raising to the floor
    Word16 gain;   // 0.01 dB
    Word16 word;   // Q12
};

// Curve B in effect (factor 2048, gain shift 3). The first three rows lie
// below the floor and are raised to it; the floor's level -4802 lies below
// the first point (-4800), so its gain is extrapolated to 299, not 300.
constexpr GainRow curveBRows[] = {
    {0, -4802, 299, 5791},        {1, -4802, 299, 5791},         {34034, -4802, 299, 5791},
    {34035, -4802, 299, 5791},    {68070, -4501, 499, 7275},     {135000, -4200, 700, 9121},
    {272000, -3899, 900, 11583},  {1000000, -3330, 900, 11583},  {17000000, -2103, 900, 11583},
    {68000000, -1500, 386, 6390}, {270000000, -898, -130, 3522}, {1073741824, -301, -642, 1958},
    {2147483647, 0, -900, 1447},
};

TEST(GainLaw, CurveBTableRowByRow)
{
    CurvePoint points[kMaxCurvePoints];
    const int count = blendCurves(kBuiltInCurveA, kBuiltInCurveB, points, kCurveBOnly);
    ASSERT_EQ(count, 4);
    for (const GainRow& row : curveBRows) {
        SCOPED_TRACE(row.energy);
        const Word16 level = energyToLevel(std::max(row.energy, energyFloor));
        EXPECT_EQ(level, row.level);
        EXPECT_EQ(gainAtLevel(level, points, count), row.gain);
        EXPECT_EQ(dbToGain(row.gain, kGainShiftQ12), row.word);
        EXPECT_EQ(curveGain(row.energy, kBuiltInCurveA, kBuiltInCurveB, kCurveBOnly, kGainShiftQ12), row.word);
    }
}

TEST(GainLaw, NegativeEnergyIsRaisedToTheFloor)
{
    EXPECT_EQ(curveGain(-5, kBuiltInCurveA, kBuiltInCurveB, kCurveBOnly, kGainShiftQ12), 5791);
    EXPECT_EQ(curveGain(fixedpoint::MIN_32, kBuiltInCurveA, kBuiltInCurveB, kCurveBOnly, kGainShiftQ12), 5791);
}

TEST(GainLaw, FactorZeroIsCurveA)
{
    CurvePoint points[kMaxCurvePoints];
    const int count = blendCurves(kBuiltInCurveA, kBuiltInCurveB, points, 0);
    ASSERT_EQ(count, 4);
    EXPECT_EQ(gainAtLevel(energyToLevel(1000000), points, count), 0);
    EXPECT_EQ(curveGain(1000000, kBuiltInCurveA, kBuiltInCurveB, 0, kGainShiftQ12), 4086);
    EXPECT_EQ(gainAtLevel(energyToLevel(2147483647), points, count), -900);
    EXPECT_EQ(curveGain(2147483647, kBuiltInCurveA, kBuiltInCurveB, 0, kGainShiftQ12), 1447);
}

TEST(GainLaw, HalfBlendLiesMidwayBetweenTheCurves)
{
    CurvePoint points[kMaxCurvePoints];
    ASSERT_EQ(blendCurves(kBuiltInCurveA, kBuiltInCurveB, points, 1024), 4);
    const CurvePoint expected[] = {{-4800, -4650}, {-4300, -3850}, {-1650, -1200}, {0, -900}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(points[i].inputLevel, expected[i].inputLevel) << i;
        EXPECT_EQ(points[i].outputLevel, expected[i].outputLevel) << i;
    }
}

TEST(GainLaw, BuiltInCurvesDecodeToTheirPoints)
{
    const Word16 packedA[] = {Word16(0xCFD0), Word16(0xD0D1), Word16(0xF3F4), Word16(0xF700)};
    const Word16 packedB[] = {Word16(0xD2D0), Word16(0xE1D9), Word16(0xF3EB), Word16(0xF700)};
    const CurvePoint pointsA[] = {{-4800, -4800}, {-4700, -4700}, {-1200, -1200}, {0, -900}};
    const CurvePoint pointsB[] = {{-4800, -4500}, {-3900, -3000}, {-2100, -1200}, {0, -900}};
    CurvePoint a[kMaxCurvePoints];
    CurvePoint b[kMaxCurvePoints];
    ASSERT_EQ(decodeCurve(kBuiltInCurveA, a), 4);
    ASSERT_EQ(decodeCurve(kBuiltInCurveB, b), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(kBuiltInCurveA.words[i], packedA[i]) << i;
        EXPECT_EQ(kBuiltInCurveB.words[i], packedB[i]) << i;
        EXPECT_EQ(a[i].inputLevel, pointsA[i].inputLevel) << i;
        EXPECT_EQ(a[i].outputLevel, pointsA[i].outputLevel) << i;
        EXPECT_EQ(b[i].inputLevel, pointsB[i].inputLevel) << i;
        EXPECT_EQ(b[i].outputLevel, pointsB[i].outputLevel) << i;
    }
}

TEST(GainLaw, LoneZeroDbPointDecodesAloneAndHoldsItsGain)
{
    // Words after the 0-dB point are never read as points.
    const CompressionCurve lone{{Word16(0xF700), Word16(0xCFD0), Word16(0xCFD0), Word16(0xCFD0)}};
    CurvePoint points[kMaxCurvePoints] = {};
    ASSERT_EQ(decodeCurve(lone, points), 1);
    EXPECT_EQ(points[0].inputLevel, 0);
    EXPECT_EQ(points[0].outputLevel, -900);
    EXPECT_EQ(points[1].inputLevel, 0);  // untouched

    // A curve starting at 0 dB is returned as decoded by the blend, and
    // evaluating it gives the point's gain without reading past it.
    ASSERT_EQ(blendCurves(lone, kBuiltInCurveB, points, 1024), 1);
    EXPECT_EQ(points[0].outputLevel, -900);
    EXPECT_EQ(curveGain(1000000, lone, kBuiltInCurveB, 1024, kGainShiftQ12), 1447);
}

TEST(GainLaw, DecodeStopsAtTheArrayEndWithoutAZeroDbPoint)
{
    const CompressionCurve open{
        {packCurvePoint(40, 40), packCurvePoint(30, 30), packCurvePoint(20, 20), packCurvePoint(10, 10)}};
    CurvePoint points[kMaxCurvePoints];
    EXPECT_EQ(decodeCurve(open, points), kMaxCurvePoints);
    EXPECT_EQ(points[3].inputLevel, -1000);
}

TEST(Log2Q6, ExactValues)
{
    const struct {
        Word32 energy;
        Word16 log2;
    } rows[] = {
        {0, -32768},     {-1, -32768}, {fixedpoint::MIN_32, -32768}, {1, -1984}, {2, -1920}, {Word32{1} << 30, -64},
        {2147483647, 0},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(log2Q6(row.energy), row.log2) << row.energy;
    }
}

TEST(Log2Q6, WithinAUnitOfTheTrueLogarithm)
{
    // Geometric sweep over every octave plus a few thousand scattered values.
    std::uint32_t seed = 12345;
    for (int i = 0; i < 40000; ++i) {
        Word32 energy;
        if (i < 31 * 1000) {
            energy = static_cast<Word32>(std::min(std::pow(2.0, i / 1000.0), 2147483647.0));
        } else {
            seed = seed * 1664525u + 1013904223u;
            energy = static_cast<Word32>(seed >> 1) | 1;
        }
        const double exact = 64.0 * std::log2(energy / 2147483648.0);
        ASSERT_NEAR(log2Q6(energy), exact, 1.0) << energy;
    }
}

TEST(Pow2Q6, FollowsTwoToThePowerWithinTheQuadraticsError)
{
    // The quadratic is good to 0.3 %; the shifted unity and the final
    // product each truncate by up to one unit.
    for (Word16 shift = 0; shift <= 4; ++shift) {
        for (int value = -64 * 15; value <= 64 * shift; ++value) {
            const double exact = 32768.0 * std::pow(2.0, value / 64.0 - shift);
            const double got = pow2Q6(static_cast<Word16>(value), shift);
            ASSERT_LE(std::fabs(got - exact), 0.0035 * exact + 2.0) << "value " << value << " shift " << shift;
        }
    }
}

TEST(DbToGain, Q12WordsOfTheCurvesGains)
{
    const struct {
        Word16 gain;
        Word16 word;
    } rows[] = {{0, 4086}, {900, 11583}, {300, 5791}, {-900, 1447}};
    for (const auto& row : rows) {
        EXPECT_EQ(dbToGain(row.gain, kGainShiftQ12), row.word) << row.gain;
    }
    // Across the gains the curves can produce (+-18 dB) the word stays within
    // 0.08 dB of the exact gain.
    for (int gain = -1800; gain <= 1800; ++gain) {
        const double db = 20.0 * std::log10(dbToGain(static_cast<Word16>(gain), kGainShiftQ12) / 4096.0);
        ASSERT_NEAR(db, gain / 100.0, 0.08) << gain;
    }
}

}  // namespace
}  // namespace morvox

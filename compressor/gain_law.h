// Static gain law of the compressor: band energy -> linear gain word.
//
// A compression curve is a short list of points (input level, output level)
// in whole decibels, packed one 16-bit word per point. The engine holds a
// pair of curves per band and blends them point by point with a Q11 weight;
// the band's smoothed energy is turned into a level, the gain in decibels
// (output minus input level) is interpolated linearly between the blended
// points, and that gain is turned into a linear gain word.
//
// Units used throughout:
//   energy  Word32, a Q31 fraction of full scale power (2^31 - 1 = 0 dB);
//   level   Word16, hundredths of a dB: 100 * 10*log10(E / 2^31), so
//           -4802 for the energy floor and 0 for 2^31 - 1;
//   gain    Word16, hundredths of a dB (+9 dB = 900);
//   log2    Word16, 1/64 octave of energy: 64 * log2(E / 2^31);
//   gain word  Word16, linear gain * 2^(15 - gainShift); with gainShift 3
//           this is Q12 (4096 = unity), so gains up to 8 (+18 dB) fit;
//   blend factor  Word16, Q11 (0 = curve A alone, 2048 = curve B alone).
//
// All functions are pure, allocation free and computed only through the
// saturating basic operators, so results are bit exact.
#pragma once

#include "fixedpoint/basic_op.h"

namespace morvox {

// Packed curve: one word per point in increasing order of input level. For a
// word P let W = (-P) mod 65536; the low byte of W is the magnitude of the
// input level in dB, the high byte that of the output level. A point
// (-i dB, -o dB) is therefore stored as -(256*o + i). The point with input
// level 0 dB ends the curve; unused words after it are ignored.
inline constexpr int kMaxCurvePoints = 4;

struct CompressionCurve {
    fixedpoint::Word16 words[kMaxCurvePoints];
};

// Decoded point, both levels in hundredths of a dB (zero or negative).
struct CurvePoint {
    fixedpoint::Word16 inputLevel;
    fixedpoint::Word16 outputLevel;
};

// Packs the point (-inputDb dB, -outputDb dB), both magnitudes 0..255.
constexpr fixedpoint::Word16 packCurvePoint(int inputDb, int outputDb) noexcept
{
    return static_cast<fixedpoint::Word16>(-(256 * outputDb + inputDb));
}

// Curve A: unity up to -12 dB, then 3 dB of output over the top 12 dB of input.
//   0xCFD0  -48 dB -> -48 dB
//   0xD0D1  -47 dB -> -47 dB
//   0xF3F4  -12 dB -> -12 dB
//   0xF700    0 dB ->  -9 dB
inline constexpr CompressionCurve kBuiltInCurveA{{
    packCurvePoint(48, 48),
    packCurvePoint(47, 47),
    packCurvePoint(12, 12),
    packCurvePoint(0, 9),
}};

// Curve B: the curve the engine applies (blend factor 2048).
//   0xD2D0  -48 dB -> -45 dB   lifts the quietest level by 3 dB
//   0xE1D9  -39 dB -> -30 dB   expands: 9 dB of input gain 15 dB of output
//   0xF3EB  -21 dB -> -12 dB   constant +9 dB from -39 to -21 dB
//   0xF700    0 dB ->  -9 dB   compresses: 21 dB of input give 3 dB of output
inline constexpr CompressionCurve kBuiltInCurveB{{
    packCurvePoint(48, 45),
    packCurvePoint(39, 30),
    packCurvePoint(21, 12),
    packCurvePoint(0, 9),
}};

// Energies below the floor are raised to it before the law is evaluated:
// 2^31 * 10^-4.8 = 34035.3, the energy of a -48 dB level (the first curve
// point), rounded to 34035. Its level computes to -4802, just below -4800,
// so the floor's gain is extrapolated from the first segment.
inline constexpr fixedpoint::Word32 energyFloor = 34035;

// Blend factor that selects curve B alone (Q11 unity) and the gain shift that
// makes the gain word Q12; the engine evaluates the law with these.
inline constexpr fixedpoint::Word16 kCurveBOnly = 2048;
inline constexpr fixedpoint::Word16 kGainShiftQ12 = 3;

// Linear gain word of a band: raises energy to the floor, blends curves a
// and b with factor (Q11) and interpolates the gain at the energy's level.
// Returns gain * 2^(15 - gainShift); Q12 for gainShift 3.
fixedpoint::Word16 curveGain(fixedpoint::Word32 energy, const CompressionCurve& a, const CompressionCurve& b,
                             fixedpoint::Word16 factor, fixedpoint::Word16 gainShift) noexcept;

// Decodes packed points up to and including the 0-dB point (at most
// kMaxCurvePoints); returns how many points were written.
int decodeCurve(const CompressionCurve& packed, CurvePoint (&points)[kMaxCurvePoints]) noexcept;

// Decodes a into points and blends every one of a's points towards the point
// of b with the same index: level = a + factor * (b - a), factor Q11. A curve
// a that starts at 0 dB is returned as decoded. Returns a's point count.
// Exact for factor 2048 while the two levels differ by less than 20.48 dB.
int blendCurves(const CompressionCurve& a, const CompressionCurve& b, CurvePoint (&points)[kMaxCurvePoints],
                fixedpoint::Word16 factor) noexcept;

// Gain word at the level of energy, interpolated (or, below the first point,
// extrapolated) linearly in dB over the first pointCount points.
fixedpoint::Word16 interpolateGain(fixedpoint::Word32 energy, const CurvePoint (&points)[kMaxCurvePoints],
                                   int pointCount, fixedpoint::Word16 gainShift) noexcept;

// The interpolation itself: gain in hundredths of a dB at a level (hundredths
// of a dB), g0 + (g1 - g0) * (level - x0) / (x1 - x0) on the segment found.
fixedpoint::Word16 gainAtLevel(fixedpoint::Word16 level, const CurvePoint (&points)[kMaxCurvePoints],
                               int pointCount) noexcept;

// Level of an energy in hundredths of a dB.
fixedpoint::Word16 energyToLevel(fixedpoint::Word32 energy) noexcept;

// 64 * log2(energy / 2^31) to within about one unit; -32768 for energy <= 0.
fixedpoint::Word16 log2Q6(fixedpoint::Word32 energy) noexcept;

// Gain word of a gain in hundredths of a dB: 10^(gain/2000) * 2^(15 - shift).
fixedpoint::Word16 dbToGain(fixedpoint::Word16 gain, fixedpoint::Word16 shift) noexcept;

// 2^(value/64 - shift) in Q15, for value/64 <= shift (results below 1.0).
fixedpoint::Word16 pow2Q6(fixedpoint::Word16 value, fixedpoint::Word16 shift) noexcept;

}  // namespace morvox

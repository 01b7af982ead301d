// Static gain law of the compressor; see gain_law.h for the units.
#include "compressor/gain_law.h"

#include <cstdint>

namespace morvox {

using namespace fixedpoint;

namespace {

// 1000*log10(2)/64 * 4096 = 19265.9: hundredths of a dB of energy per 1/64
// octave, Q12 (the product is shifted left by 3 and rounded off the top 16
// bits: 2 * 8 / 65536 = 1/4096).
constexpr Word16 kLevelPerLog2Q12 = 19266;

// 64 / (2000*log10(2)) * 32768 = 3483.3: 1/64 octaves per hundredth of a dB
// of amplitude gain (20*log10(2) = 6.02 dB per octave), Q15.
constexpr Word16 kLog2PerGainQ15 = 3483;

// 32768 / sqrt(2), the last step of log2Q6 multiplies by it so that the final
// normalisation count rounds to nearest instead of truncating.
constexpr Word16 kInvSqrt2Q15 = 23170;

// Quadratic 5614*d^2 + 21868*d + 32700 (all /32768) approximating 2^d in Q15
// on -1 < d <= 0: 2^0 = 1 -> 32700 (0.998), 2^-1 = 0.5 -> 16446 (0.502).
constexpr Word16 kPow2Coeff2 = 5614;
constexpr Word16 kPow2Coeff1 = 21868;
constexpr Word16 kPow2Coeff0 = 32700;

}  // namespace

Word16 curveGain(Word32 energy, const CompressionCurve& a, const CompressionCurve& b, Word16 factor,
                 Word16 gainShift) noexcept
{
    if (energy < energyFloor) {
        energy = energyFloor;
    }
    CurvePoint points[kMaxCurvePoints];
    const int count = blendCurves(a, b, points, factor);
    return interpolateGain(energy, points, count, gainShift);
}

int decodeCurve(const CompressionCurve& packed, CurvePoint (&points)[kMaxCurvePoints]) noexcept
{
    int count = 0;
    while (count < kMaxCurvePoints) {
        // 16-bit negation modulo 65536 (unlike negate, -(-32768) is 0x8000).
        const auto w = static_cast<std::uint16_t>(-static_cast<int>(packed.words[count]));
        CurvePoint& point = points[count];
        point.inputLevel = static_cast<Word16>(-100 * (w & 0xFF));
        point.outputLevel = static_cast<Word16>(-100 * (w >> 8));
        ++count;
        if (point.inputLevel >= 0) {
            break;
        }
    }
    return count;
}

int blendCurves(const CompressionCurve& a, const CompressionCurve& b, CurvePoint (&points)[kMaxCurvePoints],
                Word16 factor) noexcept
{
    const int count = decodeCurve(a, points);
    CurvePoint other[kMaxCurvePoints] = {};
    decodeCurve(b, other);
    if (points[0].inputLevel >= 0) {
        return count;
    }
    for (int i = 0; i < count; ++i) {
        // factor (Q11) times the difference shifted up by 4: Q11 * 16 / 32768
        // = 1/1, exact while the difference stays below 2048 (20.48 dB).
        CurvePoint& p = points[i];
        p.inputLevel = add(p.inputLevel, mult(factor, shl(sub(other[i].inputLevel, p.inputLevel), 4)));
        p.outputLevel = add(p.outputLevel, mult(factor, shl(sub(other[i].outputLevel, p.outputLevel), 4)));
    }
    return count;
}

Word16 interpolateGain(Word32 energy, const CurvePoint (&points)[kMaxCurvePoints], int pointCount,
                       Word16 gainShift) noexcept
{
    return dbToGain(gainAtLevel(energyToLevel(energy), points, pointCount), gainShift);
}

Word16 gainAtLevel(Word16 level, const CurvePoint (&points)[kMaxCurvePoints], int pointCount) noexcept
{
    if (pointCount < 2) {
        // A lone 0-dB point: its gain holds at every level.
        return sub(points[0].outputLevel, points[0].inputLevel);
    }
    // Segment search: a level equal to a point's input level takes the
    // segment ending there, one below point 0 extrapolates the first segment.
    // Levels never exceed 0 dB, so the 0-dB point always ends the search.
    int i = 0;
    while (i + 2 < pointCount && level > points[i + 1].inputLevel) {
        ++i;
    }
    const Word16 x0 = points[i].inputLevel;
    const Word16 x1 = points[i + 1].inputLevel;
    const Word16 g0 = sub(points[i].outputLevel, x0);
    const Word16 g1 = sub(points[i + 1].outputLevel, x1);

    // slope = (g1 - g0) / (x1 - x0) / 8 in Q15; the halving of the numerator
    // and the 4 of the denominator keep div_s's quotient below 1 for curves
    // whose gain changes by less than 8 dB per dB.
    const Word16 num = shr(sub(g1, g0), 1);
    const Word16 den = shl(sub(x1, x0), 2);
    const Word16 slope = num >= 0 ? div_s(num, den) : negate(div_s(negate(num), den));

    // slope * (level - x0): 2 (L_mult) * 8 (L_shl) / 65536 (round) = 1/4096,
    // which takes back the /8 of the slope and its Q15.
    return add(round(L_shl(L_mult(slope, sub(level, x0)), 3)), g0);
}

Word16 energyToLevel(Word32 energy) noexcept
{
    return round(L_shl(L_mult(kLevelPerLog2Q12, log2Q6(energy)), 3));
}

Word16 log2Q6(Word32 energy) noexcept
{
    if (energy <= 0) {
        return MIN_16;
    }
    // Whole octaves: mantissa m in [0.5, 1), Q15.
    const Word16 n = norm_l(energy);
    Word16 m = round(L_shl(energy, n));
    // Raising m to the fourth power multiplies its log2 by 4, so the next
    // normalisation count reads off two more bits: quarter octaves ...
    m = mult(m, m);
    m = mult(m, m);
    const Word16 g = norm_s(m);
    m = shl(m, g);
    m = mult(m, m);
    m = mult(m, m);
    // ... then sixteenths ...
    const Word16 o = norm_s(m);
    m = shl(m, o);
    m = mult(m, m);
    m = mult(m, m);
    // ... and the last two bits, rounded to nearest by the 1/sqrt(2).
    const Word16 k = norm_l(L_mult(kInvSqrt2Q15, m));
    return negate(add(add(add(k, shl(o, 2)), shl(g, 4)), shl(n, 6)));
}

Word16 dbToGain(Word16 gain, Word16 shift) noexcept
{
    return pow2Q6(mult_r(kLog2PerGainQ15, gain), shift);
}

Word16 pow2Q6(Word16 value, Word16 shift) noexcept
{
    // c = 64*shift - value >= 0: 2^(value/64 - shift) = 2^-(c/64).
    const Word16 c = add(negate(value), shl(shift, 6));
    // Fraction f/64 of an octave as d = -f/64 in Q15 (f * 512 = f/64 * 32768).
    const Word16 f = static_cast<Word16>(c & 63);
    const Word16 d = negate(shl(f, 9));
    // Whole octaves by shifting the Q15 unity.
    const Word16 e = shr(MAX_16, shr(c, 6));
    Word16 p = add(mult(kPow2Coeff2, d), kPow2Coeff1);
    p = add(mult(p, d), kPow2Coeff0);
    return mult(e, p);
}

}  // namespace morvox

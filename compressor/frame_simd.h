// SIMD versions of the compressor's block loops (internal to compressor/).
//
// Each computes exactly what its scalar twin in frame_ops.cpp or
// drc_engine.cpp computes, with saturating 16-bit SIMD arithmetic:
//   maxMagnitude   max(x, 0 -sat x) per lane (negate(-32768) = 32767), then
//                  the largest lane; "sub(a, r) > 0" is a > r for a, r >= 0.
//   blockScale     s > 0: shr(add(x, k), s) is a saturating add and an
//                  arithmetic shift (counts of 15 and more give the sign
//                  fill, as shr does). s < 0: shl(x, -s) is the wrapping
//                  shift where shifting back gives x again, and the
//                  saturation value of x's sign where it does not (every
//                  x != 0 for counts of 16 and more).
//   outputFilter   with every input sample of magnitude 31222 or less, no
//                  partial sum of the 16 L_mac steps can reach 2^31 (the taps'
//                  magnitudes add up to 34390), so the saturating sum is the
//                  exact sum S = sum taps[k] * x[n - k], taken in any order
//                  (pmaddwd). round(L_shl(2S, 1)) is then floor((S + 2^13) /
//                  2^14) clamped to 16 bits, both saturations included. A
//                  frame with a louder sample takes the scalar filter.
//   gains          extract_h(L_mac(0x8000, x, g)) is the rounded multiply-
//                  high (x*g + 0x4000) >> 15 (pmulhrsw) unless x = g = -32768;
//                  used only for gains other than -32768.
//   ramps          mult_r(x, r) with a ramp entry r >= 0 is the rounded
//                  multiply-high (pmulhrsw) for every x.
//   band energy    every L_mult(x, x) term is non-negative, so the chain of
//                  saturating L_adds from 0 ends at min(MAX_32, exact sum);
//                  a -32768 term (MAX_32 rather than 2^31) saturates either
//                  way.
// The Overflow flag is diagnostic (no result depends on it) and these
// kernels do not update it. Compiled for AVX2 (frame_avx2.cpp), and the
// output filter also for AVX-512 with VNNI (frame_avx512.cpp); called only
// when the processor reports the set.
#pragma once

#include "compressor/frame_ops.h"
#include "fixedpoint/basic_op.h"

namespace morvox::frameSimd {

// The loudest input sample for which the output filter's sums are exact:
// 2 * 34390 * 31222 < 2^31.
inline constexpr fixedpoint::Word16 outputFilterExactPeak = 31222;

// The output filter's tap pair j = 0..7 as the kernels multiply it with a
// pair of consecutive samples: (taps[15 - 2j], taps[14 - 2j]) in the low and
// high half of a 32-bit word.
constexpr int outputTapPair(int j) noexcept
{
    return static_cast<int>(static_cast<unsigned>(static_cast<unsigned short>(outputTaps[15 - 2 * j])) |
                            (static_cast<unsigned>(static_cast<unsigned short>(outputTaps[14 - 2 * j])) << 16));
}

}  // namespace morvox::frameSimd

namespace morvox::frame256 {

fixedpoint::Word16 maxMagnitude(const fixedpoint::Word16* data, int n) noexcept;
void blockScale(fixedpoint::Word16* data, int n, fixedpoint::Word16 s) noexcept;
// False, with nothing changed, when a sample is too loud for the exact sum.
bool outputFilter(fixedpoint::Word16* memory, fixedpoint::Word16* frame) noexcept;
// spectrum[0..255] scaled by the Q12 gain word g (g != -32768).
void scaleSpectrum(fixedpoint::Word16* spectrum, fixedpoint::Word16 g) noexcept;
// Exact sum of 2 * x * x over data[first..last]; the caller clamps the
// band's total at MAX_32.
long long sumOfSquares(const fixedpoint::Word16* data, int first, int last) noexcept;
// frameAnalysis and overlapAdd with the same contracts.
void frameAnalysis(fixedpoint::Word16* block, const fixedpoint::Word16* frame,
                   fixedpoint::Word16* history) noexcept;
void overlapAdd(fixedpoint::Word16* tail, fixedpoint::Word16* block, fixedpoint::Word16* frame) noexcept;

}  // namespace morvox::frame256

namespace morvox::frame512 {

// frame256::outputFilter on 512-bit vectors with vpdpwssd, whose sums of
// 16-bit pair products wrap like pmaddwd + paddd (simd::vnniActive()).
bool outputFilter(fixedpoint::Word16* memory, fixedpoint::Word16* frame) noexcept;

}  // namespace morvox::frame512

// SIMD versions of the FFT's core and split steps (internal to fixedpoint/).
//
// They compute exactly what fft.cpp computes, operator by operator, with
// saturating 16-bit SIMD arithmetic in place of the scalar operators:
//   add, sub              -> saturating 16-bit adds and subtracts
//   shr(x, 1)             -> arithmetic shift right
//   negate                -> saturating 0 - x (negate(-32768) = 32767)
//   mult_r(c, x)          -> rounded multiply-high, (c*x + 0x4000) >> 15;
//                            it differs from mult_r only for c = x = -32768,
//                            and every c here is a table cosine >= 0
//   mac_r(L_mult(qr, wr), qi, wi), msu_r(L_mult(qi, wr), qr, wi)
//                         (the butterfly's rotated point)
//                         -> p = qr*wr + qi*wi exactly (pmaddwd; it wraps only
//                            when both pairs are -32768, and no twiddle is),
//                            then (p + 0x4000) >> 15 packed with saturation.
//                            The scalar chain saturates 2p to 32 bits, adds
//                            0x8000 with saturation and keeps the high half:
//                            that is floor((p + 2^14) / 2^15) clamped to 16
//                            bits in every case, including both saturations.
//                            Where wr or wi is 0 (twiddles 0 and 32) one
//                            product vanishes and the rest is pmulhrsw by
//                            +-32767, which never saturates.
// The Overflow flag is diagnostic (no result depends on it) and these
// kernels do not update it.
//
// Compiled for AVX2 (fft_avx2.cpp, 256-bit vectors) and for AVX-512 with
// VNNI and BW (fft_avx512.cpp, 512-bit vectors; vpdpwssd sums the products
// and the rounding term in one instruction). Used only for N = 256 when the
// processor has the set; every other case runs the scalar code, which stays
// the reference.
#pragma once

#include "fixedpoint/basic_op.h"

namespace morvox::fixedpoint::simd256 {

// The 128-point complex core of the real transforms: y <- the transform
// complexFft computes from x, with the forward twiddles (cos at T[32], sin at
// T[0]) or the inverse ones (sin at T[64]). Unlike complexFft it only reads
// x: the real transforms never look at x afterwards, so the reordering and
// the twiddle pairs complexFft leaves there are not written.
void complexFft128(const Word16* x, Word16* y, bool inverse) noexcept;
// The split steps of realFftForward / realFftInverse for N = 256 (the loop
// over i = 1..63 only).
void forwardSplit256(Word16* data, const Word16* scratch) noexcept;
void inverseSplit256(const Word16* data, Word16* scratch) noexcept;

}  // namespace morvox::fixedpoint::simd256

namespace morvox::fixedpoint::simd512 {

// The simd256 functions with AVX-512 VNNI and BW (simd::vnniActive()).
void complexFft128(const Word16* x, Word16* y, bool inverse) noexcept;
void forwardSplit256(Word16* data, const Word16* scratch) noexcept;
void inverseSplit256(const Word16* data, Word16* scratch) noexcept;

}  // namespace morvox::fixedpoint::simd512

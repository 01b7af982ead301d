// Fixed-point real FFT of N = 4..256 points (a power of two) in 16 bits.
//
// A real transform packs its N samples as N/2 complex points (even samples
// as real parts, odd samples as imaginary parts), runs one N/2-point radix-2
// complex FFT and converts between the two spectra in a split step; the
// inverse runs the same steps backwards. All arithmetic goes through the
// basic operators, so the results are bit-exact.
//
// Spectrum layout (half-complex), for 1 <= k <= N/2 - 1:
//   data[0]      DC coefficient X[0] (real)
//   data[k]      Re X[k]
//   data[N/2]    Nyquist coefficient X[N/2] (real)
//   data[N - k]  Im X[k]
//
// Scale (format-blind: Q15 in gives Q15 out):
//   forward  X[k] = (2/N) * sum_n x[n] * e^(-2 pi i k n / N)   (DFT / 128 for N = 256)
//   inverse  x[n] = (1/N) * sum_k X[k] * e^(+2 pi i k n / N)   (X[N - k] = conj X[k])
//   so a round trip returns x * 2/N (x / 128 for N = 256), within a few units.
//
// Headroom: every butterfly stage halves its outputs, so the magnitude of a
// complex point never grows from stage to stage; the 16-bit sum taken before
// each halving reaches at most twice that magnitude. Inputs whose packed
// points stay below about 2^15 / (2 * sqrt 2) ~ 11585 in each part therefore
// never saturate; the caller keeps that headroom (the compressor normalises
// every block first). A sum that does exceed 16 bits saturates and sets
// Overflow.
//
// The transforms keep no state, allocate nothing and are reentrant; the only
// work memory is the caller's scratch array of N words.
#pragma once

#include "fixedpoint/basic_op.h"

namespace morvox::fixedpoint {

// Q15 twiddles, T[k] ~ sin(2 pi k / 128): round(32768 sin) for k = 0..95 with
// T[32] held at 32767, round(32767 sin) for k = 96..127. The forward core
// reads cos at T[32 + j] and sin at T[j]; the inverse reads cos at T[32 + j]
// and the negated sin at T[64 + j].
extern const Word16 twiddleTable[128];

// Q15 split-step rotations, C[k] = round(32767 cos(2 pi k / 256)), k = 0..63.
// C[k * 256/N] is the cosine and C[64 - k * 256/N] the sine of 2 pi k / N.
extern const Word16 splitTable[64];

// Radix-2 complex FFT of P = 2..128 points, scaled by 1/P.
// x (in/out): P interleaved (re, im) points on entry; on return its first P
//   words hold the P/2 twiddle pairs used.
// y (out): the transform of x, interleaved.
// cosView, sinView: read-only views into twiddleTable, read at 0, s, 2s, ...
//   with s = 128/P. With cos at T[32], sin at T[0] the exponent is negative
//   (forward); with sin at T[64] it is positive (inverse).
void complexFft(Word16* x, Word16* y, const Word16* cosView, const Word16* sinView, Word16 P) noexcept;

// Forward real FFT, in place. data (in/out): N real samples in, the
// half-complex spectrum out. scratch: N words of the caller's memory,
// contents on entry ignored and on return unspecified.
void realFftForward(Word16* data, Word16* scratch, Word16 N) noexcept;

// Inverse real FFT, in place. data (in/out): a half-complex spectrum in, N
// real samples out. scratch: N words as for realFftForward.
void realFftInverse(Word16* data, Word16* scratch, Word16 N) noexcept;

}  // namespace morvox::fixedpoint

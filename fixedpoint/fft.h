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
//
// Each real transform has two forms: the plain one below, the scalar code
// and the reference, and one that takes the kernels of an instruction-set
// level (struct Kernels) for its 128-point core and its split step. Every
// level gives the plain form's bits; a caller picks its level's table once
// (kernelsFor) and passes it to every transform.
#pragma once

#include "fixedpoint/basic_op.h"
#include "simd/isa.h"

namespace morvox::fixedpoint {

// Q15 twiddles, T[k] ~ sin(2 pi k / 128): round(32768 sin) for k = 0..95 with
// T[32] (which would be 32768) held at 32767, round(32767 sin) for
// k = 96..127. No entry falls on a rounding tie. The forward core reads cos
// at T[32 + j] and sin at T[j]; the inverse reads cos at T[32 + j] and the
// negated sin at T[64 + j].
inline constexpr Word16 twiddleTable[128] = {
    0,      1608,   3212,   4808,   6393,   7962,   9512,   11039,  12540,  14010,  15447,  16846,  18205,
    19520,  20788,  22006,  23170,  24279,  25330,  26320,  27246,  28106,  28899,  29622,  30274,  30853,
    31357,  31786,  32138,  32413,  32610,  32729,  32767,  32729,  32610,  32413,  32138,  31786,  31357,
    30853,  30274,  29622,  28899,  28106,  27246,  26320,  25330,  24279,  23170,  22006,  20788,  19520,
    18205,  16846,  15447,  14010,  12540,  11039,  9512,   7962,   6393,   4808,   3212,   1608,   0,
    -1608,  -3212,  -4808,  -6393,  -7962,  -9512,  -11039, -12540, -14010, -15447, -16846, -18205, -19520,
    -20788, -22006, -23170, -24279, -25330, -26320, -27246, -28106, -28899, -29622, -30274, -30853, -31357,
    -31786, -32138, -32413, -32610, -32729, -32767, -32728, -32609, -32412, -32137, -31785, -31356, -30852,
    -30273, -29621, -28898, -28105, -27245, -26319, -25329, -24279, -23170, -22005, -20787, -19519, -18204,
    -16846, -15446, -14010, -12539, -11039, -9512,  -7962,  -6393,  -4808,  -3212,  -1608,
};

// Q15 split-step rotations, C[k] = round(32767 cos(2 pi k / 256)),
// k = 0..63 (C[0] is never read). C[k * 256/N] is the cosine and
// C[64 - k * 256/N] the sine of 2 pi k / N.
inline constexpr Word16 splitTable[64] = {
    32767, 32757, 32728, 32678, 32609, 32521, 32412, 32285, 32137, 31971, 31785, 31580, 31356, 31113, 30852, 30571,
    30273, 29956, 29621, 29268, 28898, 28510, 28105, 27683, 27245, 26790, 26319, 25832, 25329, 24811, 24279, 23731,
    23170, 22594, 22005, 21403, 20787, 20159, 19519, 18868, 18204, 17530, 16846, 16151, 15446, 14732, 14010, 13279,
    12539, 11793, 11039, 10278, 9512,  8739,  7962,  7179,  6393,  5602,  4808,  4011,  3212,  2410,  1608,  804,
};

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

// The steps of the N = 256 transforms that one instruction-set level
// computes, each giving exactly the scalar code's words.
struct Kernels {
    // y <- the transform complexFft computes from the 128 points in x, with
    // the forward twiddles (cos at T[32], sin at T[0]) or the inverse ones
    // (sin at T[64]). What x holds afterwards is unspecified: the real
    // transforms never read it again.
    void (*complexFft128)(Word16* x, Word16* y, bool inverse) noexcept;
    // The split step of realFftForward (data from the core's spectrum in
    // scratch) and of realFftInverse (scratch from data), i = 1..63 only.
    void (*forwardSplit256)(Word16* data, const Word16* scratch) noexcept;
    void (*inverseSplit256)(const Word16* data, Word16* scratch) noexcept;
};

// The kernels of `isa` (the nearest lower level this library has). The
// AVX-512 kernels also need AVX-512 VNNI: with `vnni` false that level
// takes the AVX2 kernels. Pass simd::activeIsa() and simd::vnniActive().
const Kernels& kernelsFor(simd::Isa isa, bool vnni) noexcept;

// realFftForward and realFftInverse with the core and split step of
// `kernels` for N = 256; other sizes run the plain code.
void realFftForward(Word16* data, Word16* scratch, Word16 N, const Kernels& kernels) noexcept;
void realFftInverse(Word16* data, Word16* scratch, Word16 N, const Kernels& kernels) noexcept;

}  // namespace morvox::fixedpoint

// The FFT's complex core and split steps on 512-bit vectors, for processors
// with AVX-512 VNNI and BW. The butterflies are those of the AVX2 unit
// (fft_avx2.cpp), sixteen points to a vector instead of eight, and vpdpwssd
// sums each butterfly's two products and its rounding term in one
// instruction: acc + a0 * b0 + a1 * b1 per 32-bit lane, wrapping modulo
// 2^32, the bits of pmaddwd + paddd (whose one wrapping case, both pairs
// -32768, wraps alike). The split steps reverse and (de)interleave words
// with one vpermw / vpermt2w each. See fft_simd.h for why each instruction
// gives the scalar operator's bits. Compiled with -mavx512vnni and called
// only when simd::vnniActive().
#if defined(__GNUC__) && !defined(__clang__)
// GCC 12 reports the deliberately undefined pass-through operand inside its
// own 512-bit intrinsics (_mm512_set1_epi32 and others) as uninitialised.
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include "fixedpoint/fft_simd.h"
#include "fixedpoint/fft_twiddles.h"

namespace morvox::fixedpoint::simd512 {

namespace {

inline __m512i load(const void* p) noexcept { return _mm512_loadu_si512(p); }
inline void store(void* p, __m512i v) noexcept { _mm512_storeu_si512(p, v); }

struct Twiddle {
    __m512i first;
    __m512i second;
};
inline Twiddle splat(const Twiddles& w, int j) noexcept
{
    return {_mm512_set1_epi32(w.first[j]), _mm512_set1_epi32(w.second[j])};
}
inline Twiddle row(const int* first, const int* second) noexcept { return {load(first), load(second)}; }

inline void combine(__m512i& p, __m512i& q, __m512i t) noexcept
{
    const __m512i pNew = _mm512_srai_epi16(_mm512_adds_epi16(p, t), 1);
    q = _mm512_srai_epi16(_mm512_subs_epi16(p, t), 1);
    p = pNew;
}

// Sixteen butterflies, one per 32-bit lane (see fft_avx2.cpp).
inline void butterfly(__m512i& p, __m512i& q, const Twiddle& t) noexcept
{
    const __m512i half = _mm512_set1_epi32(0x4000);
    const __m512i tr = _mm512_srai_epi32(_mm512_dpwssd_epi32(half, q, t.first), 15);
    const __m512i ti = _mm512_srai_epi32(_mm512_dpwssd_epi32(half, q, t.second), 15);
    // Per 128-bit lane: tr0..3, ti0..3 saturated to 16 bits, then interleaved.
    const __m512i order = _mm512_broadcast_i32x4(_mm_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15));
    combine(p, q, _mm512_shuffle_epi8(_mm512_packs_epi32(tr, ti), order));
}

inline void butterflyAtZero(__m512i& p, __m512i& q) noexcept
{
    combine(p, q, _mm512_mulhrs_epi16(q, _mm512_set1_epi16(twiddleTable[32])));
}

inline void butterflyAtQuarter(__m512i& p, __m512i& q, const Twiddles& w) noexcept
{
    const __m512i swapped = _mm512_shufflehi_epi16(_mm512_shufflelo_epi16(q, 0xB1), 0xB1);  // (qi, qr)
    combine(p, q, _mm512_mulhrs_epi16(swapped, _mm512_set1_epi32(w.quarter)));
}

inline __m512i words(const short (&w)[32]) noexcept { return load(w); }

// Word indices for the split steps' vpermw / vpermt2w: reversing 32 words,
// taking the real or imaginary parts of 32 interleaved points from two
// vectors, and interleaving 32 real and 32 imaginary parts into two.
struct SplitPermutes {
    short reverse[32];
    short even[32];
    short odd[32];
    short low[32];
    short high[32];
    constexpr SplitPermutes() : reverse{}, even{}, odd{}, low{}, high{}
    {
        for (int i = 0; i < 32; ++i) {
            reverse[i] = static_cast<short>(31 - i);
            even[i] = static_cast<short>(2 * i);
            odd[i] = static_cast<short>(2 * i + 1);
            // Word 2k of the result is re[k], word 2k + 1 is im[k] (index 32 + k).
            low[i] = static_cast<short>(i % 2 == 0 ? i / 2 : 32 + i / 2);
            high[i] = static_cast<short>(i % 2 == 0 ? 16 + i / 2 : 48 + i / 2);
        }
    }
};
alignas(64) constexpr SplitPermutes kPermutes;

inline __m512i reversed(__m512i v) noexcept { return _mm512_permutexvar_epi16(words(kPermutes.reverse), v); }

// 32 interleaved points at p -> real parts and imaginary parts.
inline void deinterleave(const Word16* p, __m512i& re, __m512i& im) noexcept
{
    const __m512i a = load(p);
    const __m512i b = load(p + 32);
    re = _mm512_permutex2var_epi16(a, words(kPermutes.even), b);
    im = _mm512_permutex2var_epi16(a, words(kPermutes.odd), b);
}

inline void interleave(Word16* p, __m512i re, __m512i im) noexcept
{
    store(p, _mm512_permutex2var_epi16(re, words(kPermutes.low), im));
    store(p + 32, _mm512_permutex2var_epi16(re, words(kPermutes.high), im));
}

inline __m512i halved(__m512i v) noexcept { return _mm512_srai_epi16(v, 1); }
inline __m512i negated(__m512i v) noexcept { return _mm512_subs_epi16(_mm512_setzero_si512(), v); }
inline __m512i rounded(__m512i c, __m512i x) noexcept { return _mm512_mulhrs_epi16(c, x); }

// i = 1..63 in two blocks of 32, i0 = 1 and 32; they overlap at i = 32,
// which both compute alike from the same inputs.
constexpr int kSplitBlocks[2] = {1, 32};

}  // namespace

// The data flow of the AVX2 core (fft_avx2.cpp) with both halves h = 0, 1
// in one vector: lanes 0..7 are half 0 and lanes 8..15 half 1. Spans 2, 4
// and 8 pair whole vectors; span 16 pairs the two halves of each vector,
// brought into separate vectors two at a time; a transpose of both halves
// at once then gives the usual order, vector v holding points 16v ..
// 16v + 15, for spans 32, 64 and 128.
void complexFft128(const Word16* x, Word16* y, bool inverse) noexcept
{
    const Twiddles& w = inverse ? kInverse : kForward;
    constexpr int offset[8] = {0, 64, 32, 96, 16, 80, 48, 112};  // 16 rev3(r)

    __m512i v[8];
    for (int r = 0; r < 8; ++r)
        v[r] = load(x + 2 * offset[r]);
    for (int r = 0; r < 8; r += 2)
        butterflyAtZero(v[r], v[r + 1]);
    butterflyAtZero(v[0], v[2]);
    butterflyAtQuarter(v[1], v[3], w);
    butterflyAtZero(v[4], v[6]);
    butterflyAtQuarter(v[5], v[7], w);
    butterflyAtZero(v[0], v[4]);
    butterfly(v[1], v[5], splat(w, 16));
    butterflyAtQuarter(v[2], v[6], w);
    butterfly(v[3], v[7], splat(w, 48));
    // Span 16, twiddle 8r: the lower halves of vectors r and r + 1 meet
    // their upper halves.
    for (int r = 0; r < 8; r += 2) {
        __m512i p = _mm512_shuffle_i64x2(v[r], v[r + 1], 0x44);
        __m512i q = _mm512_shuffle_i64x2(v[r], v[r + 1], 0xEE);
        butterfly(p, q, row(w.first16[r / 2], w.second16[r / 2]));
        v[r] = _mm512_shuffle_i64x2(p, q, 0x44);
        v[r + 1] = _mm512_shuffle_i64x2(p, q, 0xEE);
    }
    // The 8 x 8 transposes of both halves: 32-bit and 64-bit unpacks work
    // within 128-bit lanes, and a two-source permute gathers each row's
    // 128-bit pieces of half 0 and of half 1.
    __m512i t[8];
    for (int i = 0; i < 8; i += 2) {
        t[i] = _mm512_unpacklo_epi32(v[i], v[i + 1]);
        t[i + 1] = _mm512_unpackhi_epi32(v[i], v[i + 1]);
    }
    __m512i u[8];
    for (int i = 0; i < 8; i += 4) {
        u[i] = _mm512_unpacklo_epi64(t[i], t[i + 2]);
        u[i + 1] = _mm512_unpackhi_epi64(t[i], t[i + 2]);
        u[i + 2] = _mm512_unpacklo_epi64(t[i + 1], t[i + 3]);
        u[i + 3] = _mm512_unpackhi_epi64(t[i + 1], t[i + 3]);
    }
    const __m512i rowLow = _mm512_setr_epi64(0, 1, 8, 9, 4, 5, 12, 13);
    const __m512i rowHigh = _mm512_setr_epi64(2, 3, 10, 11, 6, 7, 14, 15);
    // Row i of the transposes is vector rev3(i) of the usual order; spans
    // 32, 64 and 128 pair vectors v and v + 1, 2 and 4, in registers.
    __m512i z0 = _mm512_permutex2var_epi64(u[0], rowLow, u[4]);   // row 0
    __m512i z1 = _mm512_permutex2var_epi64(u[0], rowHigh, u[4]);  // row 4
    __m512i z4 = _mm512_permutex2var_epi64(u[1], rowLow, u[5]);   // row 1
    __m512i z5 = _mm512_permutex2var_epi64(u[1], rowHigh, u[5]);  // row 5
    __m512i z2 = _mm512_permutex2var_epi64(u[2], rowLow, u[6]);   // row 2
    __m512i z3 = _mm512_permutex2var_epi64(u[2], rowHigh, u[6]);  // row 6
    __m512i z6 = _mm512_permutex2var_epi64(u[3], rowLow, u[7]);   // row 3
    __m512i z7 = _mm512_permutex2var_epi64(u[3], rowHigh, u[7]);  // row 7
    const Twiddle t32 = row(w.first32, w.second32);
    butterfly(z0, z1, t32);
    butterfly(z2, z3, t32);
    butterfly(z4, z5, t32);
    butterfly(z6, z7, t32);
    const Twiddle t64a = row(w.first64, w.second64);
    const Twiddle t64b = row(w.first64 + 16, w.second64 + 16);
    butterfly(z0, z2, t64a);
    butterfly(z1, z3, t64b);
    butterfly(z4, z6, t64a);
    butterfly(z5, z7, t64b);
    butterfly(z0, z4, row(w.first, w.second));
    butterfly(z1, z5, row(w.first + 16, w.second + 16));
    butterfly(z2, z6, row(w.first + 32, w.second + 32));
    butterfly(z3, z7, row(w.first + 48, w.second + 48));
    store(y, z0);
    store(y + 32, z1);
    store(y + 64, z2);
    store(y + 96, z3);
    store(y + 128, z4);
    store(y + 160, z5);
    store(y + 192, z6);
    store(y + 224, z7);
}

void forwardSplit256(Word16* data, const Word16* scratch) noexcept
{
    for (const int i0 : kSplitBlocks) {
        __m512i zr, zi, ur, ui;
        deinterleave(scratch + 2 * i0, zr, zi);               // Z[i]
        deinterleave(scratch + 2 * (128 - i0 - 31), ur, ui);  // Z[P - i], reversed
        ur = reversed(ur);
        ui = reversed(ui);
        const __m512i c = load(splitTable + i0);
        const __m512i sn = reversed(load(splitTable + 64 - i0 - 31));

        const __m512i h1r = halved(_mm512_adds_epi16(ur, zr));
        const __m512i h1i = halved(_mm512_subs_epi16(zi, ui));
        const __m512i a = halved(_mm512_adds_epi16(ui, zi));
        const __m512i b = halved(_mm512_subs_epi16(zr, ur));
        const __m512i ca = rounded(c, a);
        const __m512i sb = rounded(sn, b);
        const __m512i cbsa = _mm512_adds_epi16(rounded(c, b), rounded(sn, a));

        store(data + i0, _mm512_adds_epi16(h1r, _mm512_subs_epi16(ca, sb)));
        store(data + 256 - i0 - 31, reversed(_mm512_subs_epi16(h1i, cbsa)));
        store(data + 128 - i0 - 31, reversed(_mm512_adds_epi16(h1r, _mm512_subs_epi16(sb, ca))));
        store(data + 128 + i0, negated(_mm512_adds_epi16(h1i, cbsa)));
    }
}

void inverseSplit256(const Word16* data, Word16* scratch) noexcept
{
    for (const int i0 : kSplitBlocks) {
        const __m512i xr = load(data + i0);
        const __m512i xi = reversed(load(data + 256 - i0 - 31));
        const __m512i vr = reversed(load(data + 128 - i0 - 31));
        const __m512i vi = load(data + 128 + i0);
        const __m512i c = load(splitTable + i0);
        const __m512i sn = reversed(load(splitTable + 64 - i0 - 31));

        const __m512i p1 = halved(_mm512_adds_epi16(xr, vr));
        const __m512i p2 = halved(_mm512_subs_epi16(xi, vi));
        const __m512i p3 = halved(_mm512_adds_epi16(vi, xi));
        const __m512i p4 = halved(_mm512_subs_epi16(xr, vr));
        const __m512i sp4 = rounded(sn, p4);
        const __m512i cp3 = rounded(c, p3);
        const __m512i cp4sp3 = _mm512_subs_epi16(rounded(c, p4), rounded(sn, p3));

        interleave(scratch + 2 * i0, _mm512_subs_epi16(p1, _mm512_adds_epi16(sp4, cp3)), _mm512_adds_epi16(p2, cp4sp3));
        // Points 128 - i, i = i0 .. i0 + 31, stored from point 97 - i0 up.
        interleave(scratch + 2 * (128 - i0 - 31), reversed(_mm512_adds_epi16(p1, _mm512_adds_epi16(cp3, sp4))),
                   reversed(negated(_mm512_subs_epi16(p2, cp4sp3))));
    }
}

}  // namespace morvox::fixedpoint::simd512

// The FFT's complex core and split steps on 256-bit vectors, with
// saturating SIMD integer arithmetic; see fft_simd.h for why each
// instruction gives the scalar operator's bits. Compiled with -mavx2 and
// called only when the processor reports AVX2. No library calls: nothing
// here may be shared with code built for the baseline.
#include <immintrin.h>

#include "fixedpoint/fft_simd.h"
#include "fixedpoint/fft_twiddles.h"

namespace morvox::fixedpoint::simd256 {

namespace {

inline __m256i load256(const int* p) noexcept { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
inline __m256i load(const Word16* p) noexcept { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
inline void store(Word16* p, __m256i v) noexcept { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }

// One twiddle for all eight lanes, or eight consecutive ones.
struct Twiddle {
    __m256i first;
    __m256i second;
};
inline Twiddle broadcast(const Twiddles& w, int j) noexcept
{
    return {_mm256_set1_epi32(w.first[j]), _mm256_set1_epi32(w.second[j])};
}
inline Twiddle row(const int* first, const int* second) noexcept { return {load256(first), load256(second)}; }

// The butterfly's sum and difference, each halved, from the rotated point t.
inline void combine(__m256i& p, __m256i& q, __m256i t) noexcept
{
    const __m256i pNew = _mm256_srai_epi16(_mm256_adds_epi16(p, t), 1);
    q = _mm256_srai_epi16(_mm256_subs_epi16(p, t), 1);
    p = pNew;
}

// Eight butterflies, one per 32-bit lane: p and q hold eight complex points
// (re, im interleaved), t the lanes' twiddles.
//   tr = mac_r(L_mult(qr, wr), qi, wi), ti = msu_r(L_mult(qi, wr), qr, wi)
//   p <- shr(add(p, t), 1), q <- shr(sub(p, t), 1)
inline void butterfly(__m256i& p, __m256i& q, const Twiddle& t) noexcept
{
    const __m256i half = _mm256_set1_epi32(0x4000);
    const __m256i tr = _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(q, t.first), half), 15);
    const __m256i ti = _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(q, t.second), half), 15);
    // Per 128-bit half: tr0..3, ti0..3 saturated to 16 bits, then interleaved.
    const __m256i tOrder = _mm256_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15,  //
                                            0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15);
    combine(p, q, _mm256_shuffle_epi8(_mm256_packs_epi32(tr, ti), tOrder));
}

// The same butterflies for the twiddles whose sine or cosine is 0, where one
// product of each sum vanishes. What remains, round(x * c / 2^15) with
// c = +-32767, is pmulhrsw's (x * c + 2^14) >> 15 exactly, and never
// saturates.
//   twiddle 0  (wr, wi) = (32767, 0):   t = (mulhrs(qr, wr), mulhrs(qi, wr))
//   twiddle 32 (wr, wi) = (0, +-32767): t = (mulhrs(qi, wi), mulhrs(qr, -wi))
inline void butterflyAtZero(__m256i& p, __m256i& q) noexcept
{
    combine(p, q, _mm256_mulhrs_epi16(q, _mm256_set1_epi16(twiddleTable[32])));
}

inline void butterflyAtQuarter(__m256i& p, __m256i& q, const Twiddles& w) noexcept
{
    const __m256i swapped = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(q, 0xB1), 0xB1);  // (qi, qr)
    combine(p, q, _mm256_mulhrs_epi16(swapped, _mm256_set1_epi32(w.quarter)));
}

// One span over the working array y in its usual order (vector v = points
// 8v .. 8v + 7): vectors v and v + halfVectors meet, with the twiddle rows
// first/second + 8 (v mod halfVectors).
inline void spanOfVectors(Word16* y, int halfVectors, const int* first, const int* second) noexcept
{
    for (int g = 0; g < 16; g += 2 * halfVectors) {
        for (int i = 0; i < halfVectors; ++i) {
            auto* const pp = reinterpret_cast<__m256i*>(y + 16 * (g + i));
            auto* const qq = reinterpret_cast<__m256i*>(y + 16 * (g + i + halfVectors));
            __m256i p = _mm256_loadu_si256(pp);
            __m256i q = _mm256_loadu_si256(qq);
            butterfly(p, q, row(first + 8 * i, second + 8 * i));
            _mm256_storeu_si256(pp, p);
            _mm256_storeu_si256(qq, q);
        }
    }
}

// v[0..7] as the rows of an 8 x 8 matrix of 32-bit points, transposed.
inline void transpose(__m256i* v) noexcept
{
    __m256i t[8];
    for (int i = 0; i < 8; i += 2) {
        t[i] = _mm256_unpacklo_epi32(v[i], v[i + 1]);
        t[i + 1] = _mm256_unpackhi_epi32(v[i], v[i + 1]);
    }
    __m256i u[8];
    for (int i = 0; i < 8; i += 4) {
        u[i] = _mm256_unpacklo_epi64(t[i], t[i + 2]);
        u[i + 1] = _mm256_unpackhi_epi64(t[i], t[i + 2]);
        u[i + 2] = _mm256_unpacklo_epi64(t[i + 1], t[i + 3]);
        u[i + 3] = _mm256_unpackhi_epi64(t[i + 1], t[i + 3]);
    }
    for (int i = 0; i < 4; ++i) {
        v[i] = _mm256_permute2x128_si256(u[i], u[i + 4], 0x20);
        v[i + 4] = _mm256_permute2x128_si256(u[i], u[i + 4], 0x31);
    }
}

// Word shuffles of the split steps on 16 words: in-lane byte shuffles, then
// 128-bit or 64-bit moves across the lanes.
inline __m256i reversed(__m256i v) noexcept
{
    const __m256i inLane = _mm256_setr_epi8(14, 15, 12, 13, 10, 11, 8, 9, 6, 7, 4, 5, 2, 3, 0, 1,  //
                                            14, 15, 12, 13, 10, 11, 8, 9, 6, 7, 4, 5, 2, 3, 0, 1);
    return _mm256_permute4x64_epi64(_mm256_shuffle_epi8(v, inLane), 0x4E);
}

// 16 interleaved points at p -> real parts and imaginary parts.
inline void deinterleave(const Word16* p, __m256i& re, __m256i& im) noexcept
{
    // Per lane: re0..3, im0..3; then the 64-bit groups in point order.
    const __m256i split = _mm256_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15,  //
                                           0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15);
    const __m256i a = _mm256_shuffle_epi8(load(p), split);
    const __m256i b = _mm256_shuffle_epi8(load(p + 16), split);
    re = _mm256_permute4x64_epi64(_mm256_unpacklo_epi64(a, b), 0xD8);
    im = _mm256_permute4x64_epi64(_mm256_unpackhi_epi64(a, b), 0xD8);
}

inline void interleave(Word16* p, __m256i re, __m256i im) noexcept
{
    const __m256i low = _mm256_unpacklo_epi16(re, im);   // points 0..3 | 8..11
    const __m256i high = _mm256_unpackhi_epi16(re, im);  // points 4..7 | 12..15
    store(p, _mm256_permute2x128_si256(low, high, 0x20));
    store(p + 16, _mm256_permute2x128_si256(low, high, 0x31));
}

inline __m256i halved(__m256i v) noexcept { return _mm256_srai_epi16(v, 1); }
inline __m256i negated(__m256i v) noexcept { return _mm256_subs_epi16(_mm256_setzero_si256(), v); }
inline __m256i rounded(__m256i c, __m256i x) noexcept { return _mm256_mulhrs_epi16(c, x); }

// The split steps for i = 1..63, sixteen values of i at a time: i0 .. i0 + 15
// for i0 = 1, 17, 33 and 48. The last block overlaps the one before; it
// recomputes i = 48 from the same inputs, which writes the same words.
// mult_r(c, x) with a table entry c >= 0 is pmulhrsw (see fft_simd.h).
constexpr int kSplitBlocks[4] = {1, 17, 33, 48};

}  // namespace

// The butterflies are the scalar core's, each on the same two points with
// the same twiddle; only where the points wait between stages differs.
//
// The scalar core first puts point i at position rev7(i). Position 8m + r
// (r = 0..7) then holds input point 16 rev3(r) + rev4(m). With b = rev4(m)
// in a vector's lanes (b = 8h + j, j = 0..7 in half h) and r counting the
// vectors, the inputs load as eight consecutive points each, and the first
// four spans pair whole vectors:
//   span 2   positions r, r + 1 (r even)      twiddle 0
//   span 4   r, r + 2 (r = 0, 1, 4, 5)        twiddle 32 (r mod 2)
//   span 8   r, r + 4 (r = 0..3)              twiddle 16 r
//   span 16  8m + r with m = 2n and 2n + 1:   twiddle 8 r
//            lane j of half 0 and of half 1, since m = 2 rev3(j) + h
// Lane j of half h then holds positions 16 rev3(j) + 8h + r, so a transpose
// of each half gives the working array in its usual order: vector v holds
// positions 8v .. 8v + 7. Spans 32, 64 and 128 pair vectors v and v + 2, 4
// and 8 with eight consecutive twiddles each.
void complexFft128(const Word16* x, Word16* y, bool inverse) noexcept
{
    const Twiddles& w = inverse ? kInverse : kForward;
    constexpr int offset[8] = {0, 64, 32, 96, 16, 80, 48, 112};  // 16 rev3(r)
    constexpr int rev3[8] = {0, 4, 2, 6, 1, 5, 3, 7};

    __m256i a[2][8];
    for (int h = 0; h < 2; ++h) {
        __m256i* const v = a[h];
        for (int r = 0; r < 8; ++r)
            v[r] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + 2 * (offset[r] + 8 * h)));
        for (int r = 0; r < 8; r += 2)
            butterflyAtZero(v[r], v[r + 1]);
        butterflyAtZero(v[0], v[2]);
        butterflyAtQuarter(v[1], v[3], w);
        butterflyAtZero(v[4], v[6]);
        butterflyAtQuarter(v[5], v[7], w);
        butterflyAtZero(v[0], v[4]);
        butterfly(v[1], v[5], broadcast(w, 16));
        butterflyAtQuarter(v[2], v[6], w);
        butterfly(v[3], v[7], broadcast(w, 48));
    }
    butterflyAtZero(a[0][0], a[1][0]);
    for (int r = 1; r < 8; ++r) {
        if (r == 4)
            butterflyAtQuarter(a[0][r], a[1][r], w);
        else
            butterfly(a[0][r], a[1][r], broadcast(w, 8 * r));
    }

    for (int h = 0; h < 2; ++h) {
        transpose(a[h]);
        for (int j = 0; j < 8; ++j)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(y + 16 * (2 * rev3[j] + h)), a[h][j]);
    }
    spanOfVectors(y, 2, w.first32, w.second32);
    spanOfVectors(y, 4, w.first64, w.second64);
    spanOfVectors(y, 8, w.first, w.second);
}

void forwardSplit256(Word16* data, const Word16* scratch) noexcept
{
    for (const int i0 : kSplitBlocks) {
        __m256i zr, zi, ur, ui;
        deinterleave(scratch + 2 * i0, zr, zi);               // Z[i]
        deinterleave(scratch + 2 * (128 - i0 - 15), ur, ui);  // Z[P - i], reversed
        ur = reversed(ur);
        ui = reversed(ui);
        const __m256i c = load(splitTable + i0);
        const __m256i sn = reversed(load(splitTable + 64 - i0 - 15));

        const __m256i h1r = halved(_mm256_adds_epi16(ur, zr));
        const __m256i h1i = halved(_mm256_subs_epi16(zi, ui));
        const __m256i a = halved(_mm256_adds_epi16(ui, zi));
        const __m256i b = halved(_mm256_subs_epi16(zr, ur));
        const __m256i ca = rounded(c, a);
        const __m256i sb = rounded(sn, b);
        const __m256i cbsa = _mm256_adds_epi16(rounded(c, b), rounded(sn, a));

        store(data + i0, _mm256_adds_epi16(h1r, _mm256_subs_epi16(ca, sb)));
        store(data + 256 - i0 - 15, reversed(_mm256_subs_epi16(h1i, cbsa)));
        store(data + 128 - i0 - 15, reversed(_mm256_adds_epi16(h1r, _mm256_subs_epi16(sb, ca))));
        store(data + 128 + i0, negated(_mm256_adds_epi16(h1i, cbsa)));
    }
}

void inverseSplit256(const Word16* data, Word16* scratch) noexcept
{
    for (const int i0 : kSplitBlocks) {
        const __m256i xr = load(data + i0);
        const __m256i xi = reversed(load(data + 256 - i0 - 15));
        const __m256i vr = reversed(load(data + 128 - i0 - 15));
        const __m256i vi = load(data + 128 + i0);
        const __m256i c = load(splitTable + i0);
        const __m256i sn = reversed(load(splitTable + 64 - i0 - 15));

        const __m256i p1 = halved(_mm256_adds_epi16(xr, vr));
        const __m256i p2 = halved(_mm256_subs_epi16(xi, vi));
        const __m256i p3 = halved(_mm256_adds_epi16(vi, xi));
        const __m256i p4 = halved(_mm256_subs_epi16(xr, vr));
        const __m256i sp4 = rounded(sn, p4);
        const __m256i cp3 = rounded(c, p3);
        const __m256i cp4sp3 = _mm256_subs_epi16(rounded(c, p4), rounded(sn, p3));

        interleave(scratch + 2 * i0, _mm256_subs_epi16(p1, _mm256_adds_epi16(sp4, cp3)), _mm256_adds_epi16(p2, cp4sp3));
        // Points 128 - i, i = i0 .. i0 + 15, stored from point 113 - i0 up.
        interleave(scratch + 2 * (128 - i0 - 15), reversed(_mm256_adds_epi16(p1, _mm256_adds_epi16(cp3, sp4))),
                   reversed(negated(_mm256_subs_epi16(p2, cp4sp3))));
    }
}

}  // namespace morvox::fixedpoint::simd256

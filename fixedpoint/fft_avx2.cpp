// The FFT's butterflies and split steps with saturating SIMD integer
// arithmetic; see fft_simd.h for why each instruction gives the scalar
// operator's bits. Compiled with -mavx2 and called only when the processor
// reports AVX2. No library calls: nothing here may be shared with code
// built for the baseline.
#include <immintrin.h>

#include "fixedpoint/fft.h"
#include "fixedpoint/fft_simd.h"

namespace morvox::fixedpoint::simd256 {

namespace {

constexpr int kPoints = 128;

inline constexpr int pair(Word16 low, Word16 high) noexcept
{
    return static_cast<int>(static_cast<unsigned>(static_cast<unsigned short>(low)) |
                            (static_cast<unsigned>(static_cast<unsigned short>(high)) << 16));
}

// The twiddles of one direction as the butterflies read them, 32-bit (re, im)
// pairs: first[j] = (wr, wi) and second[j] = (-wi, wr) with wr = T[32 + j]
// and wi = T[j] (forward) or T[64 + j] (inverse), j = 0..63. rowsN holds the
// same for the indices a span of N steps through, k * 128/N for k = 0, 1, ...
// No twiddle is -32768, so the negation is exact.
struct Twiddles {
    int first[64];
    int second[64];
    int first32[16];
    int second32[16];
    int first64[32];
    int second64[32];

    constexpr explicit Twiddles(int sinOffset) : first{}, second{}, first32{}, second32{}, first64{}, second64{}
    {
        for (int j = 0; j < 64; ++j) {
            const Word16 wr = twiddleTable[32 + j];
            const Word16 wi = twiddleTable[sinOffset + j];
            first[j] = pair(wr, wi);
            second[j] = pair(static_cast<Word16>(-wi), wr);
        }
        for (int k = 0; k < 16; ++k) {
            first32[k] = first[4 * k];
            second32[k] = second[4 * k];
        }
        for (int k = 0; k < 32; ++k) {
            first64[k] = first[2 * k];
            second64[k] = second[2 * k];
        }
    }
};

alignas(32) constexpr Twiddles kForward(0);
alignas(32) constexpr Twiddles kInverse(64);

inline __m128i load(const Word16* p) noexcept { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void store(Word16* p, __m128i v) noexcept { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
inline __m256i load256(const int* p) noexcept { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }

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
    const __m256i tw = _mm256_shuffle_epi8(_mm256_packs_epi32(tr, ti), tOrder);
    const __m256i pNew = _mm256_srai_epi16(_mm256_adds_epi16(p, tw), 1);
    q = _mm256_srai_epi16(_mm256_subs_epi16(p, tw), 1);
    p = pNew;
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

// Reverses the eight 16-bit lanes.
inline __m128i reversed(__m128i v) noexcept
{
    return _mm_shuffle_epi8(v, _mm_setr_epi8(14, 15, 12, 13, 10, 11, 8, 9, 6, 7, 4, 5, 2, 3, 0, 1));
}

// 16 interleaved words (8 complex points) -> real parts and imaginary parts.
inline void deinterleave(const Word16* p, __m128i& re, __m128i& im) noexcept
{
    const __m128i split = _mm_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15);
    const __m128i a = _mm_shuffle_epi8(load(p), split);
    const __m128i b = _mm_shuffle_epi8(load(p + 8), split);
    re = _mm_unpacklo_epi64(a, b);
    im = _mm_unpackhi_epi64(a, b);
}

inline void interleave(Word16* p, __m128i re, __m128i im) noexcept
{
    store(p, _mm_unpacklo_epi16(re, im));
    store(p + 8, _mm_unpackhi_epi16(re, im));
}

inline __m128i negated(__m128i v) noexcept { return _mm_subs_epi16(_mm_setzero_si128(), v); }
inline __m128i halved(__m128i v) noexcept { return _mm_srai_epi16(v, 1); }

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
        const Twiddle t0 = broadcast(w, 0);
        for (int r = 0; r < 8; r += 2)
            butterfly(v[r], v[r + 1], t0);
        const Twiddle t32 = broadcast(w, 32);
        butterfly(v[0], v[2], t0);
        butterfly(v[1], v[3], t32);
        butterfly(v[4], v[6], t0);
        butterfly(v[5], v[7], t32);
        for (int r = 0; r < 4; ++r)
            butterfly(v[r], v[r + 4], broadcast(w, 16 * r));
    }
    for (int r = 0; r < 8; ++r)
        butterfly(a[0][r], a[1][r], broadcast(w, 8 * r));

    for (int h = 0; h < 2; ++h) {
        transpose(a[h]);
        for (int j = 0; j < 8; ++j)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(y + 16 * (2 * rev3[j] + h)), a[h][j]);
    }
    spanOfVectors(y, 2, w.first32, w.second32);
    spanOfVectors(y, 4, w.first64, w.second64);
    spanOfVectors(y, 8, w.first, w.second);
}

// Eight values of i at a time, i0 .. i0 + 7; the blocks start at 1, 9, ...,
// 49 and 56 (the last overlaps the one before; it recomputes i = 56 from
// the same inputs, which writes the same values again).
void forwardSplit256(Word16* data, const Word16* scratch) noexcept
{
    for (int i0 = 1; i0 <= 56; i0 = i0 == 49 ? 56 : i0 + 8) {
        __m128i zr, zi, ur, ui;
        deinterleave(scratch + 2 * i0, zr, zi);              // Z[i]
        deinterleave(scratch + 2 * (128 - i0 - 7), ur, ui);  // Z[P - i], reversed
        ur = reversed(ur);
        ui = reversed(ui);
        const __m128i c = load(splitTable + i0);
        const __m128i sn = reversed(load(splitTable + 64 - i0 - 7));

        const __m128i h1r = halved(_mm_adds_epi16(ur, zr));
        const __m128i h1i = halved(_mm_subs_epi16(zi, ui));
        const __m128i a = halved(_mm_adds_epi16(ui, zi));
        const __m128i b = halved(_mm_subs_epi16(zr, ur));
        const __m128i ca = _mm_mulhrs_epi16(c, a);
        const __m128i sb = _mm_mulhrs_epi16(sn, b);
        const __m128i cbsa = _mm_adds_epi16(_mm_mulhrs_epi16(c, b), _mm_mulhrs_epi16(sn, a));

        store(data + i0, _mm_adds_epi16(h1r, _mm_subs_epi16(ca, sb)));
        store(data + 256 - i0 - 7, reversed(_mm_subs_epi16(h1i, cbsa)));
        store(data + 128 - i0 - 7, reversed(_mm_adds_epi16(h1r, _mm_subs_epi16(sb, ca))));
        store(data + 128 + i0, negated(_mm_adds_epi16(h1i, cbsa)));
    }
}

void inverseSplit256(const Word16* data, Word16* scratch) noexcept
{
    for (int i0 = 1; i0 <= 56; i0 = i0 == 49 ? 56 : i0 + 8) {
        const __m128i xr = load(data + i0);
        const __m128i xi = reversed(load(data + 256 - i0 - 7));
        const __m128i vr = reversed(load(data + 128 - i0 - 7));
        const __m128i vi = load(data + 128 + i0);
        const __m128i c = load(splitTable + i0);
        const __m128i sn = reversed(load(splitTable + 64 - i0 - 7));

        const __m128i p1 = halved(_mm_adds_epi16(xr, vr));
        const __m128i p2 = halved(_mm_subs_epi16(xi, vi));
        const __m128i p3 = halved(_mm_adds_epi16(vi, xi));
        const __m128i p4 = halved(_mm_subs_epi16(xr, vr));
        const __m128i sp4 = _mm_mulhrs_epi16(sn, p4);
        const __m128i cp3 = _mm_mulhrs_epi16(c, p3);
        const __m128i cp4sp3 = _mm_subs_epi16(_mm_mulhrs_epi16(c, p4), _mm_mulhrs_epi16(sn, p3));

        interleave(scratch + 2 * i0, _mm_subs_epi16(p1, _mm_adds_epi16(sp4, cp3)), _mm_adds_epi16(p2, cp4sp3));
        // Points 128 - i, i = i0 .. i0 + 7, stored from point 121 - i0 up.
        interleave(scratch + 2 * (128 - i0 - 7), reversed(_mm_adds_epi16(p1, _mm_adds_epi16(cp3, sp4))),
                   reversed(negated(_mm_subs_epi16(p2, cp4sp3))));
    }
}

}  // namespace morvox::fixedpoint::simd256

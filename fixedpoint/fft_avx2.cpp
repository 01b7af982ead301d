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

// The pairs (i, j), i < j, of 7-bit indices that are each other's bit
// reversal: the swaps of the reordering, in ascending i.
struct BitReversalSwaps {
    static constexpr int kCount = (kPoints - 16) / 2;  // 16 indices are palindromes
    unsigned char first[kCount];
    unsigned char second[kCount];
    constexpr BitReversalSwaps() : first{}, second{}
    {
        int n = 0;
        for (int i = 0; i < kPoints; ++i) {
            int r = 0;
            for (int b = 0; b < 7; ++b)
                r = (r << 1) | ((i >> b) & 1);
            if (r > i) {
                first[n] = static_cast<unsigned char>(i);
                second[n] = static_cast<unsigned char>(r);
                ++n;
            }
        }
    }
};
constexpr BitReversalSwaps kSwaps;

inline __m128i load(const Word16* p) noexcept { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void store(Word16* p, __m128i v) noexcept { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// Four butterflies: p, q hold four complex points each (re, im interleaved),
// w1 the four twiddles (wr, wi), w2 the same as (-wi, wr).
inline void butterfly(__m128i& p, __m128i& q, __m128i w1, __m128i w2) noexcept
{
    const __m128i half = _mm_set1_epi32(0x4000);
    const __m128i tr = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(q, w1), half), 15);
    const __m128i ti = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(q, w2), half), 15);
    const __m128i packed = _mm_packs_epi32(tr, ti);  // tr0..3, ti0..3, saturated
    const __m128i t = _mm_unpacklo_epi16(packed, _mm_unpackhi_epi64(packed, packed));
    const __m128i pNew = _mm_srai_epi16(_mm_adds_epi16(p, t), 1);
    q = _mm_srai_epi16(_mm_subs_epi16(p, t), 1);
    p = pNew;
}

// (wr, wi) pairs -> (-wi, wr) pairs. No twiddle is -32768, so the negation
// is exact.
inline __m128i rotated(__m128i w1) noexcept
{
    const __m128i swapped = _mm_shufflehi_epi16(_mm_shufflelo_epi16(w1, 0xB1), 0xB1);
    return _mm_sign_epi16(swapped, _mm_set1_epi32(0x0001FFFF));  // low word negated
}

inline __m256i rotated(__m256i w1) noexcept
{
    const __m256i swapped = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(w1, 0xB1), 0xB1);
    return _mm256_sign_epi16(swapped, _mm256_set1_epi32(0x0001FFFF));
}

// The same four butterflies in each 128-bit half.
inline void butterfly(__m256i& p, __m256i& q, __m256i w1, __m256i w2) noexcept
{
    const __m256i half = _mm256_set1_epi32(0x4000);
    const __m256i tr = _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(q, w1), half), 15);
    const __m256i ti = _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(q, w2), half), 15);
    const __m256i packed = _mm256_packs_epi32(tr, ti);  // per half: tr0..3, ti0..3
    const __m256i t = _mm256_unpacklo_epi16(packed, _mm256_unpackhi_epi64(packed, packed));
    const __m256i pNew = _mm256_srai_epi16(_mm256_adds_epi16(p, t), 1);
    q = _mm256_srai_epi16(_mm256_subs_epi16(p, t), 1);
    p = pNew;
}

inline int loadPair(const Word16* p) noexcept
{
    const auto bits = static_cast<unsigned>(static_cast<unsigned short>(p[0])) |
                      (static_cast<unsigned>(static_cast<unsigned short>(p[1])) << 16);
    return static_cast<int>(bits);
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

void complexFft128(Word16* x, Word16* y, const Word16* cosView, const Word16* sinView) noexcept
{
    // 1. Bit-reversed order, each pair swapped once (a point is 32 bits).
    for (int n = 0; n < BitReversalSwaps::kCount; ++n) {
        Word16* const a = x + 2 * kSwaps.first[n];
        Word16* const b = x + 2 * kSwaps.second[n];
        const Word16 re = a[0];
        const Word16 im = a[1];
        a[0] = b[0];
        a[1] = b[1];
        b[0] = re;
        b[1] = im;
    }
    // 2. The reordered points become the working array.
    for (int i = 0; i < 2 * kPoints; i += 8)
        store(y + i, load(x + i));
    // 3. The 64 twiddle pairs into x (stride 1 for P = 128).
    for (int k = 0; k < kPoints / 2; ++k) {
        x[2 * k] = cosView[k];
        x[2 * k + 1] = sinView[k];
    }

    // 4. Span 2: butterflies on neighbouring points, all with twiddle 0.
    {
        const __m128i w1 = _mm_set1_epi32(loadPair(x));
        const __m128i w2 = rotated(w1);
        for (int m = 0; m < kPoints; m += 4 * 2) {
            const __m128 a = _mm_castsi128_ps(load(y + 2 * m));
            const __m128 b = _mm_castsi128_ps(load(y + 2 * m + 8));
            __m128i p = _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
            __m128i q = _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
            butterfly(p, q, w1, w2);
            store(y + 2 * m, _mm_unpacklo_epi32(p, q));
            store(y + 2 * m + 8, _mm_unpackhi_epi32(p, q));
        }
    }
    // Span 4: points g, g+1 meet g+2, g+3 with twiddles 0 and 32.
    {
        const __m128i w1 = _mm_setr_epi32(loadPair(x), loadPair(x + 64), loadPair(x), loadPair(x + 64));
        const __m128i w2 = rotated(w1);
        for (int g = 0; g < kPoints; g += 8) {
            const __m128i a = load(y + 2 * g);
            const __m128i b = load(y + 2 * g + 8);
            __m128i p = _mm_unpacklo_epi64(a, b);
            __m128i q = _mm_unpackhi_epi64(a, b);
            butterfly(p, q, w1, w2);
            store(y + 2 * g, _mm_unpacklo_epi64(p, q));
            store(y + 2 * g + 8, _mm_unpackhi_epi64(p, q));
        }
    }
    // Span 8: points g .. g+3 meet g+4 .. g+7, twiddles 0, 16, 32, 48.
    {
        const __m128i w1 = _mm_setr_epi32(loadPair(x), loadPair(x + 32), loadPair(x + 64), loadPair(x + 96));
        const __m128i w2 = rotated(w1);
        for (int g = 0; g < kPoints; g += 8) {
            __m128i p = load(y + 2 * g);
            __m128i q = load(y + 2 * g + 8);
            butterfly(p, q, w1, w2);
            store(y + 2 * g, p);
            store(y + 2 * g + 8, q);
        }
    }
    // Spans 16 .. 128: eight consecutive k per 256-bit vector (each 128-bit
    // half is four butterflies exactly as above).
    for (int span = 16; span <= kPoints; span *= 2) {
        const int half = span / 2;
        const int step = kPoints / span;
        for (int k = 0; k < half; k += 8) {
            const __m256i w1 = _mm256_setr_epi32(
                loadPair(x + 2 * step * k), loadPair(x + 2 * step * (k + 1)), loadPair(x + 2 * step * (k + 2)),
                loadPair(x + 2 * step * (k + 3)), loadPair(x + 2 * step * (k + 4)), loadPair(x + 2 * step * (k + 5)),
                loadPair(x + 2 * step * (k + 6)), loadPair(x + 2 * step * (k + 7)));
            const __m256i w2 = rotated(w1);
            for (int g = 0; g < kPoints; g += span) {
                Word16* const pp = y + 2 * (g + k);
                Word16* const qq = pp + 2 * half;
                __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pp));
                __m256i q = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(qq));
                butterfly(p, q, w1, w2);
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(pp), p);
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(qq), q);
            }
        }
    }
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

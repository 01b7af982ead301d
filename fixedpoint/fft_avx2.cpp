// The FFT's butterflies and split steps with saturating SIMD integer
// arithmetic; see fft_simd.h for why each instruction gives the scalar
// operator's bits. Compiled with -mavx2 and called only when the processor
// reports AVX2. No library calls: nothing here may be shared with code
// built for the baseline.
#include <immintrin.h>

#include "fixedpoint/fft.h"
#include "fixedpoint/fft_kernel.h"
#include "fixedpoint/fft_simd.h"

namespace morvox::fixedpoint::simd256 {

namespace {

inline __m128i load(const Word16* p) noexcept { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void store(Word16* p, __m128i v) noexcept { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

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

void complexFft128(const Word16* x, Word16* y, bool inverse) noexcept
{
    complexFft128Kernel<simd::MaddDot>(x, y, inverse);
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

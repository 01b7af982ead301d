// Rounding to 16-bit samples in SSE2 double lanes, shared by the block
// loops that turn float results into samples. SSE2 is the x86-64 baseline,
// so these need no run-time choice.
#pragma once

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define MORVOX_ROUND_SSE2 1
#else
#define MORVOX_ROUND_SSE2 0
#endif

namespace morvox::simd {

#if MORVOX_ROUND_SSE2
/// Two doubles to two int32 in the low half, each exactly as the scalar
/// rule does it: v + 0.5 with the sign of v (exact for |v| < 2^52; +-0
/// gives +-0.5, which truncates to 0), NaN to 0, clamped to
/// -32768..32767, truncated toward zero. No branch on the sign.
inline __m128i roundToSamples(__m128d v) noexcept
{
    const __m128d half = _mm_set1_pd(0.5);
    const __m128d sign = _mm_set1_pd(-0.0);
    __m128d r = _mm_add_pd(v, _mm_or_pd(_mm_and_pd(v, sign), half));
    r = _mm_and_pd(r, _mm_cmpord_pd(r, r));  // NaN -> +0
    r = _mm_min_pd(_mm_max_pd(r, _mm_set1_pd(-32768.0)), _mm_set1_pd(32767.0));
    return _mm_cvttpd_epi32(r);
}

/// Four floats, scaled by `scale` in double (exact for a power of two), to
/// four 16-bit samples in the low 64 bits.
inline __m128i roundToSamples(__m128 x, __m128d scale) noexcept
{
    const __m128i low = roundToSamples(_mm_mul_pd(_mm_cvtps_pd(x), scale));
    const __m128i high = roundToSamples(_mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(x, x)), scale));
    const __m128i four = _mm_unpacklo_epi64(low, high);
    return _mm_packs_epi32(four, four);
}
#endif

}  // namespace morvox::simd

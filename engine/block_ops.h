// The pipeline's per-sample loops on whole runs of samples, with SSE2 (the
// x86-64 baseline), 512-bit versions of quantise and output
// (block_ops_avx512.cpp) chosen at run time, and a plain loop elsewhere.
// Each lane does exactly the scalar operation in the same order, so the
// results are the same bits:
//   quantise   toQ15 (q15.h) in double lanes: x * 32768 (exact), plus 0.5
//              with the sign of the product (exact), NaN to 0, clamped to
//              -32768..32767, truncated toward zero;
//   gainBlock  float(q) * gain rounded to float, then * 2^-15, which is the
//              division by 32768 exactly;
//   store/add  out = v, or out = out + v in float.
#pragma once

#include <cstdint>

#include "engine/q15.h"
#include "simd/isa.h"
#include "simd/round_sse2.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define MORVOX_BLOCK_SSE2 1
#else
#define MORVOX_BLOCK_SSE2 0
#endif

namespace morvox::block {

namespace avx512 {
void quantise(const float* in, int count, std::int16_t* out) noexcept;
void output(const float* v, int count, float* out0, float* out1, bool add) noexcept;
}  // namespace avx512

/// out[i] = toQ15(in[i]) for i < count.
inline void quantise(const float* in, int count, std::int16_t* out) noexcept
{
    if (simd::activeIsa() == simd::Isa::Avx512) {
        avx512::quantise(in, count, out);
        return;
    }
    int i = 0;
#if MORVOX_BLOCK_SSE2
    const __m128d scale = _mm_set1_pd(32768.0);
    for (; i + 4 <= count; i += 4) {
        const __m128i four = simd::roundToSamples(_mm_loadu_ps(in + i), scale);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), four);
    }
#endif
    for (; i < count; ++i)
        out[i] = toQ15(in[i]);
}

/// out[i] = float(in[i]) * gain / 32768 for i < count.
inline void gainBlock(const std::int16_t* in, int count, float gain, float* out) noexcept
{
    int i = 0;
#if MORVOX_BLOCK_SSE2
    const __m128 g = _mm_set1_ps(gain);
    const __m128 scale = _mm_set1_ps(1.0f / 32768.0f);
    for (; i + 8 <= count; i += 8) {
        const __m128i q = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        const __m128i lowHalf = _mm_srai_epi32(_mm_unpacklo_epi16(q, q), 16);
        const __m128i highHalf = _mm_srai_epi32(_mm_unpackhi_epi16(q, q), 16);
        _mm_storeu_ps(out + i, _mm_mul_ps(_mm_mul_ps(_mm_cvtepi32_ps(lowHalf), g), scale));
        _mm_storeu_ps(out + i + 4, _mm_mul_ps(_mm_mul_ps(_mm_cvtepi32_ps(highHalf), g), scale));
    }
#endif
    for (; i < count; ++i)
        out[i] = static_cast<float>(in[i]) * gain / 32768.0f;
}

/// output() one sample at a time, for begin <= i < count.
inline void outputFrom(int begin, const float* v, int count, float* out0, float* out1, bool add) noexcept
{
    for (int i = begin; i < count; ++i) {
        if (add) {
            out0[i] += v[i];
            if (out1)
                out1[i] += v[i];
        } else {
            out0[i] = v[i];
            if (out1)
                out1[i] = v[i];
        }
    }
}

#if MORVOX_BLOCK_SSE2
template <bool kAdd>
inline void store(float* out, __m128 x) noexcept
{
    _mm_storeu_ps(out, kAdd ? _mm_add_ps(_mm_loadu_ps(out), x) : x);
}

/// output() on four samples at a time; returns how many it did.
template <bool kAdd>
inline int outputSse2(const float* v, int count, float* out0, float* out1) noexcept
{
    int i = 0;
    if (out1) {
        for (; i + 4 <= count; i += 4) {
            const __m128 x = _mm_loadu_ps(v + i);
            store<kAdd>(out0 + i, x);
            store<kAdd>(out1 + i, x);
        }
    } else {
        for (; i + 4 <= count; i += 4)
            store<kAdd>(out0 + i, _mm_loadu_ps(v + i));
    }
    return i;
}
#endif

/// out0[i] = v[i] (replace) or out0[i] += v[i] (add), for i < count, and
/// the same for out1 unless it is null.
inline void output(const float* v, int count, float* out0, float* out1, bool add) noexcept
{
    if (simd::activeIsa() == simd::Isa::Avx512) {
        avx512::output(v, count, out0, out1, add);
        return;
    }
    int i = 0;
#if MORVOX_BLOCK_SSE2
    i = add ? outputSse2<true>(v, count, out0, out1) : outputSse2<false>(v, count, out0, out1);
#endif
    outputFrom(i, v, count, out0, out1, add);
}

/// out0[i] = value (replace) or out0[i] += value (add), for begin <= i < n,
/// and the same for out1 unless it is null.
inline void fill(float value, int begin, int n, float* out0, float* out1, bool add) noexcept
{
    for (int i = begin; i < n; ++i) {
        if (add) {
            out0[i] += value;
            if (out1)
                out1[i] += value;
        } else {
            out0[i] = value;
            if (out1)
                out1[i] = value;
        }
    }
}

}  // namespace morvox::block

// The pipeline's run-of-samples loops on 512-bit vectors (block_ops.h has
// the definitions and the SSE2 versions). Compiled for AVX-512 and called
// only when the processor reports it; no library calls.
#if defined(__GNUC__) && !defined(__clang__)
// GCC 12 reports the deliberately undefined pass-through operand inside its
// own 512-bit intrinsics as uninitialised.
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include "engine/block_ops.h"

namespace morvox::block::avx512 {

namespace {

// Eight doubles to eight samples, as simd::roundToSamples does two.
inline __m256i roundToSamples(__m512d v) noexcept
{
    const __m512d half = _mm512_set1_pd(0.5);
    const __m512i sign = _mm512_set1_epi64(static_cast<long long>(0x8000000000000000ULL));
    const __m512d signedHalf =
        _mm512_castsi512_pd(_mm512_or_si512(_mm512_and_si512(_mm512_castpd_si512(v), sign), _mm512_castpd_si512(half)));
    __m512d r = _mm512_add_pd(v, signedHalf);
    r = _mm512_maskz_mov_pd(_mm512_cmp_pd_mask(r, r, _CMP_ORD_Q), r);  // NaN -> +0
    r = _mm512_min_pd(_mm512_max_pd(r, _mm512_set1_pd(-32768.0)), _mm512_set1_pd(32767.0));
    return _mm512_cvttpd_epi32(r);
}

}  // namespace

void quantise(const float* in, int count, std::int16_t* out) noexcept
{
    const __m512d scale = _mm512_set1_pd(32768.0);
    int i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m512 x = _mm512_loadu_ps(in + i);
        const __m256i low = roundToSamples(_mm512_mul_pd(_mm512_cvtps_pd(_mm512_castps512_ps256(x)), scale));
        const __m256i high =
            roundToSamples(_mm512_mul_pd(_mm512_cvtps_pd(_mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(x), 1))), scale));
        // Every value is within -32768..32767 already: narrowing keeps it.
        const __m512i sixteen = _mm512_inserti64x4(_mm512_castsi256_si512(low), high, 1);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm512_cvtepi32_epi16(sixteen));
    }
    for (; i < count; ++i)
        out[i] = toQ15(in[i]);
}

namespace {

template <bool kAdd>
inline void store(float* out, __m512 x) noexcept
{
    _mm512_storeu_ps(out, kAdd ? _mm512_add_ps(_mm512_loadu_ps(out), x) : x);
}

template <bool kAdd>
int outputWith(const float* v, int count, float* out0, float* out1) noexcept
{
    int i = 0;
    if (out1) {
        for (; i + 16 <= count; i += 16) {
            const __m512 x = _mm512_loadu_ps(v + i);
            store<kAdd>(out0 + i, x);
            store<kAdd>(out1 + i, x);
        }
    } else {
        for (; i + 16 <= count; i += 16)
            store<kAdd>(out0 + i, _mm512_loadu_ps(v + i));
    }
    return i;
}

}  // namespace

void output(const float* v, int count, float* out0, float* out1, bool add) noexcept
{
    const int i = add ? outputWith<true>(v, count, out0, out1) : outputWith<false>(v, count, out0, out1);
    outputFrom(i, v, count, out0, out1, add);
}

}  // namespace morvox::block::avx512

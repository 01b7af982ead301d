// Sums of products of 16-bit pairs into 32-bit lanes, for kernels compiled
// for AVX2 or wider: acc + a0 * b0 + a1 * b1 per lane, every step wrapping
// modulo 2^32. pmaddwd + paddd and AVX-512 VNNI's vpdpwssd compute exactly
// that; the one product sum pmaddwd wraps (both pairs -32768) wraps the same
// way inside vpdpwssd. In an anonymous namespace: every unit keeps its own
// copy, compiled for its own instruction set.
#pragma once

#include <immintrin.h>

namespace morvox::simd {
namespace {

#if defined(__AVX2__)
struct MaddDot {
    static __m256i add(__m256i acc, __m256i a, __m256i b) noexcept
    {
        return _mm256_add_epi32(acc, _mm256_madd_epi16(a, b));
    }
};
#endif

#if defined(__AVX512VNNI__) && defined(__AVX512VL__)
struct VnniDot {
    static __m256i add(__m256i acc, __m256i a, __m256i b) noexcept { return _mm256_dpwssd_epi32(acc, a, b); }
};
#endif

}  // namespace
}  // namespace morvox::simd

// The vector types the polyphase kernel is compiled with, one per
// instruction set. Each is defined only in a translation unit compiled for
// its set (-mavx2, -mavx512f ...), so that no wider instruction can reach
// code that runs on a narrower processor. In an anonymous namespace, like
// the kernel: every unit has its own copy.
//
// A type provides W lanes of double: load (unaligned), broadcast, mul, add,
// roundToFloat (to float and back, the scalar code's rounding), and
// storeFloats (W floats).
#pragma once

#if defined(__GNUC__) && !defined(__clang__)
// GCC 12 reports the deliberately undefined pass-through operand inside its
// own _mm512_cvtps_pd / _mm512_cvtpd_ps as maybe uninitialised.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

namespace morvox::polyphase {
namespace {

struct Sse2 {
    using Type = __m128d;
    static constexpr int kWidth = 2;
    // Sets of phase vectors run side by side (polyphase_simd.h), down and up.
    static constexpr int kDownGroups = 2;
    static constexpr int kUpGroups = 1;
    static Type zero() noexcept { return _mm_setzero_pd(); }
    static Type load(const double* p) noexcept { return _mm_loadu_pd(p); }
    static Type broadcast(double x) noexcept { return _mm_set1_pd(x); }
    static Type mul(Type a, Type b) noexcept { return _mm_mul_pd(a, b); }
    static Type add(Type a, Type b) noexcept { return _mm_add_pd(a, b); }
    static Type mulAdd(Type a, Type b, Type c) noexcept { return _mm_add_pd(c, _mm_mul_pd(a, b)); }
    static Type roundToFloat(Type a) noexcept { return _mm_cvtps_pd(_mm_cvtpd_ps(a)); }
    static void storeFloats(float* p, Type a) noexcept
    {
        _mm_storel_pi(reinterpret_cast<__m64*>(p), _mm_cvtpd_ps(a));
    }
};

#if defined(__AVX2__)
struct Avx2 {
    using Type = __m256d;
    static constexpr int kWidth = 4;
    static constexpr int kDownGroups = 2;
    static constexpr int kUpGroups = 1;
    static Type zero() noexcept { return _mm256_setzero_pd(); }
    static Type load(const double* p) noexcept { return _mm256_loadu_pd(p); }
    static Type broadcast(double x) noexcept { return _mm256_set1_pd(x); }
    static Type mul(Type a, Type b) noexcept { return _mm256_mul_pd(a, b); }
    static Type add(Type a, Type b) noexcept { return _mm256_add_pd(a, b); }
    static Type mulAdd(Type a, Type b, Type c) noexcept { return _mm256_fmadd_pd(a, b, c); }
    static Type roundToFloat(Type a) noexcept { return _mm256_cvtps_pd(_mm256_cvtpd_ps(a)); }
    static void storeFloats(float* p, Type a) noexcept { _mm_storeu_ps(p, _mm256_cvtpd_ps(a)); }
};
#endif

#if defined(__AVX512F__)
struct Avx512 {
    using Type = __m512d;
    static constexpr int kWidth = 8;
    static constexpr int kDownGroups = 3;
    static constexpr int kUpGroups = 1;
    static Type zero() noexcept { return _mm512_setzero_pd(); }
    static Type load(const double* p) noexcept { return _mm512_loadu_pd(p); }
    static Type broadcast(double x) noexcept { return _mm512_set1_pd(x); }
    static Type mul(Type a, Type b) noexcept { return _mm512_mul_pd(a, b); }
    static Type add(Type a, Type b) noexcept { return _mm512_add_pd(a, b); }
    static Type mulAdd(Type a, Type b, Type c) noexcept { return _mm512_fmadd_pd(a, b, c); }
    static Type roundToFloat(Type a) noexcept { return _mm512_cvtps_pd(_mm512_cvtpd_ps(a)); }
    static void storeFloats(float* p, Type a) noexcept { _mm256_storeu_ps(p, _mm512_cvtpd_ps(a)); }
};
#endif

}  // namespace
}  // namespace morvox::polyphase

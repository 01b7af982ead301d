// The polyphase kernel on 512-bit AVX-512 vectors: eight outputs per
// vector. Compiled with -mavx512f; called only when the processor reports
// AVX-512.
// GCC 12 reports the deliberately undefined pass-through operand inside
// its own _mm512_cvtps_pd / _mm512_cvtpd_ps as maybe uninitialised.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include "resample/polyphase_kernel.h"

namespace morvox::polyphase {
namespace {

struct Avx512 {
    using Type = __m512d;
    static constexpr int kWidth = 8;
    static Type zero() noexcept { return _mm512_setzero_pd(); }
    static Type load(const double* p) noexcept { return _mm512_loadu_pd(p); }
    static Type broadcast(double x) noexcept { return _mm512_set1_pd(x); }
    static Type mul(Type a, Type b) noexcept { return _mm512_mul_pd(a, b); }
    static Type add(Type a, Type b) noexcept { return _mm512_add_pd(a, b); }
    static Type roundToFloat(Type a) noexcept { return _mm512_cvtps_pd(_mm512_cvtpd_ps(a)); }
    static void storeFloats(float* p, Type a) noexcept { _mm256_storeu_ps(p, _mm512_cvtpd_ps(a)); }
};

}  // namespace

void convertDownAvx512(const Job& job) noexcept { convertLanes<Avx512, 4, 11, 3>(job); }
void convertUpAvx512(const Job& job) noexcept { convertLanes<Avx512, 11, 4, 1>(job); }

}  // namespace morvox::polyphase

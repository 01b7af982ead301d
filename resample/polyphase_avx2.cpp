// The polyphase kernel on 256-bit AVX vectors: four outputs per vector.
// Compiled with -mavx2; called only when the processor reports AVX2.
#include <immintrin.h>

#include "resample/polyphase_kernel.h"

namespace morvox::polyphase {
namespace {

struct Avx2 {
    using Type = __m256d;
    static constexpr int kWidth = 4;
    static Type zero() noexcept { return _mm256_setzero_pd(); }
    static Type load(const double* p) noexcept { return _mm256_loadu_pd(p); }
    static Type broadcast(double x) noexcept { return _mm256_set1_pd(x); }
    static Type mul(Type a, Type b) noexcept { return _mm256_mul_pd(a, b); }
    static Type add(Type a, Type b) noexcept { return _mm256_add_pd(a, b); }
    static Type roundToFloat(Type a) noexcept { return _mm256_cvtps_pd(_mm256_cvtpd_ps(a)); }
    static void storeFloats(float* p, Type a) noexcept { _mm_storeu_ps(p, _mm256_cvtpd_ps(a)); }
};

}  // namespace

void convertDownAvx2(const Job& job) noexcept { convertLanes<Avx2, 4, 11, 2>(job); }
void convertUpAvx2(const Job& job) noexcept { convertLanes<Avx2, 11, 4, 1>(job); }

}  // namespace morvox::polyphase

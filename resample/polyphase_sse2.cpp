// The polyphase kernel on 128-bit SSE2 vectors: two outputs per vector.
#include <emmintrin.h>

#include "resample/polyphase_kernel.h"

namespace morvox::polyphase {
namespace {

struct Sse2 {
    using Type = __m128d;
    static constexpr int kWidth = 2;
    static Type zero() noexcept { return _mm_setzero_pd(); }
    static Type load(const double* p) noexcept { return _mm_loadu_pd(p); }
    static Type broadcast(double x) noexcept { return _mm_set1_pd(x); }
    static Type mul(Type a, Type b) noexcept { return _mm_mul_pd(a, b); }
    static Type add(Type a, Type b) noexcept { return _mm_add_pd(a, b); }
    static Type roundToFloat(Type a) noexcept { return _mm_cvtps_pd(_mm_cvtpd_ps(a)); }
    static void storeFloats(float* p, Type a) noexcept
    {
        _mm_storel_pi(reinterpret_cast<__m64*>(p), _mm_cvtpd_ps(a));
    }
};

}  // namespace

void convertDownSse2(const Job& job) noexcept { convertLanes<Sse2, 4, 11, 2>(job); }
void convertUpSse2(const Job& job) noexcept { convertLanes<Sse2, 11, 4, 1>(job); }

}  // namespace morvox::polyphase

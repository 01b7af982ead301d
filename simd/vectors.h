// Vector types, one set per instruction set, for kernels that are written
// once as templates and compiled once per set.
//
// Each set is a struct named for its instruction set (Sse2, Avx2, Avx512)
// holding the lane types its kernels use:
//   F64   doubles: the rate converter's rounding chains, the Q15 rounding;
//   F32   floats: the voice filter's feed-forward sums, gains, outputs;
//   I32   32-bit integers: rounded samples on their way to 16 bits.
// and the conversions between them. Every operation is one IEEE operation
// per lane (or an exact one: a widening, a load, a store), so a kernel
// written over these types does in each lane exactly what the scalar code
// does for one sample, and every set gives the same bits.
//
// A set is defined only in translation units compiled for its instruction
// set (-mavx2, -mavx512f ...), so that no wider instruction can reach code
// that runs on a narrower processor; like the kernels over them, the types
// have internal linkage, so every unit has its own copy.
#pragma once

#if defined(__GNUC__) && !defined(__clang__)
// GCC 12 reports the deliberately undefined pass-through operand inside its
// own 512-bit conversion intrinsics as maybe uninitialised.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
#include <immintrin.h>

#include <cstdint>

namespace morvox::simd {
namespace {

struct Sse2 {
    struct F64 {
        using Type = __m128d;
        static constexpr int kLanes = 2;
        static Type zero() noexcept { return _mm_setzero_pd(); }
        static Type load(const double* p) noexcept { return _mm_loadu_pd(p); }
        static Type broadcast(double x) noexcept { return _mm_set1_pd(x); }
        static Type add(Type a, Type b) noexcept { return _mm_add_pd(a, b); }
        static Type mul(Type a, Type b) noexcept { return _mm_mul_pd(a, b); }
        /// c + a * b with the product exact: the sum is the only rounding.
        static Type mulAdd(Type a, Type b, Type c) noexcept { return _mm_add_pd(c, _mm_mul_pd(a, b)); }
        static Type min(Type a, Type b) noexcept { return _mm_min_pd(a, b); }
        static Type max(Type a, Type b) noexcept { return _mm_max_pd(a, b); }
        /// 0.5 with the sign of each lane (-0.5 for -0.0).
        static Type signedHalf(Type a) noexcept { return _mm_or_pd(_mm_and_pd(a, _mm_set1_pd(-0.0)), _mm_set1_pd(0.5)); }
        static Type nanToZero(Type a) noexcept { return _mm_and_pd(a, _mm_cmpord_pd(a, a)); }
        /// To float and back: the rounding of a float accumulator.
        static Type roundToFloat(Type a) noexcept { return _mm_cvtps_pd(_mm_cvtpd_ps(a)); }
        static void storeFloats(float* p, Type a) noexcept
        {
            _mm_storel_pi(reinterpret_cast<__m64*>(p), _mm_cvtpd_ps(a));
        }
    };
    struct F32 {
        using Type = __m128;
        static constexpr int kLanes = 4;
        static Type zero() noexcept { return _mm_setzero_ps(); }
        static Type load(const float* p) noexcept { return _mm_loadu_ps(p); }
        static void store(float* p, Type a) noexcept { _mm_storeu_ps(p, a); }
        static Type broadcast(float x) noexcept { return _mm_set1_ps(x); }
        static Type add(Type a, Type b) noexcept { return _mm_add_ps(a, b); }
        static Type mul(Type a, Type b) noexcept { return _mm_mul_ps(a, b); }
        /// The lanes' low and high halves as doubles (exact).
        static F64::Type lowToF64(Type a) noexcept { return _mm_cvtps_pd(a); }
        static F64::Type highToF64(Type a) noexcept { return _mm_cvtps_pd(_mm_movehl_ps(a, a)); }
    };
    struct I32 {
        using Type = __m128i;  // the lanes of one F64, in the low half
        /// Truncation toward zero of F64 lanes within the int32 range.
        static Type truncate(F64::Type a) noexcept { return _mm_cvttpd_epi32(a); }
    };
    /// F32::kLanes 16-bit samples to memory, from the truncated lanes of
    /// two F64, each within -32768..32767.
    static void storeSamples(std::int16_t* p, I32::Type low, I32::Type high) noexcept
    {
        const __m128i four = _mm_unpacklo_epi64(low, high);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packs_epi32(four, four));
    }
    /// 2 * F32::kLanes 16-bit samples from memory as floats (exact).
    static void loadSamples(const std::int16_t* p, F32::Type& low, F32::Type& high) noexcept
    {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        // Each sample into the top half of a 32-bit lane, then an
        // arithmetic shift down: sign extension.
        low = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16));
        high = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16));
    }
};

#if defined(__AVX2__) && defined(__FMA__)
struct Avx2 {
    struct F64 {
        using Type = __m256d;
        static constexpr int kLanes = 4;
        static Type zero() noexcept { return _mm256_setzero_pd(); }
        static Type load(const double* p) noexcept { return _mm256_loadu_pd(p); }
        static Type broadcast(double x) noexcept { return _mm256_set1_pd(x); }
        static Type add(Type a, Type b) noexcept { return _mm256_add_pd(a, b); }
        static Type mul(Type a, Type b) noexcept { return _mm256_mul_pd(a, b); }
        /// c + a * b with the product exact, so fusing it changes no bit.
        static Type mulAdd(Type a, Type b, Type c) noexcept { return _mm256_fmadd_pd(a, b, c); }
        static Type min(Type a, Type b) noexcept { return _mm256_min_pd(a, b); }
        static Type max(Type a, Type b) noexcept { return _mm256_max_pd(a, b); }
        static Type signedHalf(Type a) noexcept
        {
            return _mm256_or_pd(_mm256_and_pd(a, _mm256_set1_pd(-0.0)), _mm256_set1_pd(0.5));
        }
        static Type nanToZero(Type a) noexcept { return _mm256_and_pd(a, _mm256_cmp_pd(a, a, _CMP_ORD_Q)); }
        static Type roundToFloat(Type a) noexcept { return _mm256_cvtps_pd(_mm256_cvtpd_ps(a)); }
        static void storeFloats(float* p, Type a) noexcept { _mm_storeu_ps(p, _mm256_cvtpd_ps(a)); }
    };
    struct F32 {
        using Type = __m256;
        static constexpr int kLanes = 8;
        static Type zero() noexcept { return _mm256_setzero_ps(); }
        static Type load(const float* p) noexcept { return _mm256_loadu_ps(p); }
        static void store(float* p, Type a) noexcept { _mm256_storeu_ps(p, a); }
        static Type broadcast(float x) noexcept { return _mm256_set1_ps(x); }
        static Type add(Type a, Type b) noexcept { return _mm256_add_ps(a, b); }
        static Type mul(Type a, Type b) noexcept { return _mm256_mul_ps(a, b); }
        static F64::Type lowToF64(Type a) noexcept { return _mm256_cvtps_pd(_mm256_castps256_ps128(a)); }
        static F64::Type highToF64(Type a) noexcept { return _mm256_cvtps_pd(_mm256_extractf128_ps(a, 1)); }
    };
    struct I32 {
        using Type = __m128i;  // the lanes of one F64
        static Type truncate(F64::Type a) noexcept { return _mm256_cvttpd_epi32(a); }
    };
    static void storeSamples(std::int16_t* p, I32::Type low, I32::Type high) noexcept
    {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_packs_epi32(low, high));
    }
    static void loadSamples(const std::int16_t* p, F32::Type& low, F32::Type& high) noexcept
    {
        low = _mm256_cvtepi32_ps(_mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))));
        high = _mm256_cvtepi32_ps(_mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8))));
    }
};
#endif

#if defined(__AVX512F__) && defined(__AVX512BW__)
struct Avx512 {
    struct F64 {
        using Type = __m512d;
        static constexpr int kLanes = 8;
        static Type zero() noexcept { return _mm512_setzero_pd(); }
        static Type load(const double* p) noexcept { return _mm512_loadu_pd(p); }
        static Type broadcast(double x) noexcept { return _mm512_set1_pd(x); }
        static Type add(Type a, Type b) noexcept { return _mm512_add_pd(a, b); }
        static Type mul(Type a, Type b) noexcept { return _mm512_mul_pd(a, b); }
        static Type mulAdd(Type a, Type b, Type c) noexcept { return _mm512_fmadd_pd(a, b, c); }
        static Type min(Type a, Type b) noexcept { return _mm512_min_pd(a, b); }
        static Type max(Type a, Type b) noexcept { return _mm512_max_pd(a, b); }
        static Type signedHalf(Type a) noexcept
        {
            const __m512i sign = _mm512_set1_epi64(static_cast<long long>(0x8000000000000000ULL));
            return _mm512_castsi512_pd(
                _mm512_or_si512(_mm512_and_si512(_mm512_castpd_si512(a), sign), _mm512_castpd_si512(_mm512_set1_pd(0.5))));
        }
        static Type nanToZero(Type a) noexcept { return _mm512_maskz_mov_pd(_mm512_cmp_pd_mask(a, a, _CMP_ORD_Q), a); }
        static Type roundToFloat(Type a) noexcept { return _mm512_cvtps_pd(_mm512_cvtpd_ps(a)); }
        static void storeFloats(float* p, Type a) noexcept { _mm256_storeu_ps(p, _mm512_cvtpd_ps(a)); }
    };
    struct F32 {
        using Type = __m512;
        static constexpr int kLanes = 16;
        static Type zero() noexcept { return _mm512_setzero_ps(); }
        static Type load(const float* p) noexcept { return _mm512_loadu_ps(p); }
        static void store(float* p, Type a) noexcept { _mm512_storeu_ps(p, a); }
        static Type broadcast(float x) noexcept { return _mm512_set1_ps(x); }
        static Type add(Type a, Type b) noexcept { return _mm512_add_ps(a, b); }
        static Type mul(Type a, Type b) noexcept { return _mm512_mul_ps(a, b); }
        static F64::Type lowToF64(Type a) noexcept { return _mm512_cvtps_pd(_mm512_castps512_ps256(a)); }
        static F64::Type highToF64(Type a) noexcept
        {
            return _mm512_cvtps_pd(_mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(a), 1)));
        }
    };
    struct I32 {
        using Type = __m256i;
        static Type truncate(F64::Type a) noexcept { return _mm512_cvttpd_epi32(a); }
    };
    static void storeSamples(std::int16_t* p, I32::Type low, I32::Type high) noexcept
    {
        // Every value is within -32768..32767 already: narrowing keeps it.
        const __m512i sixteen = _mm512_inserti64x4(_mm512_castsi256_si512(low), high, 1);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), _mm512_cvtepi32_epi16(sixteen));
    }
    static void loadSamples(const std::int16_t* p, F32::Type& low, F32::Type& high) noexcept
    {
        low = _mm512_cvtepi32_ps(_mm512_cvtepi16_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))));
        high = _mm512_cvtepi32_ps(_mm512_cvtepi16_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 16))));
    }
};
#endif

}  // namespace
}  // namespace morvox::simd

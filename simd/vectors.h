// Vector types, one set per instruction set, for kernels that are written
// once as templates and compiled once per set.
//
// Each set is a struct named for its instruction set (Sse2, Avx2, Avx512)
// holding the lane types its kernels use:
//   F64   doubles: the rate converter's rounding chains, the Q15 rounding;
//   F32   floats: the voice filter's feed-forward sums, gains, outputs;
//   I32   32-bit integers: rounded samples on their way to 16 bits;
//   I16   16-bit integers: the fixed-point words of the FFT and the
//         compressor, with the basic operators (fixedpoint/basic_op.h)
//         that have an exact vector form;
// and the conversions between them. Every operation is one IEEE operation
// per lane (or an exact one: a widening, a load, a store; for I16 the
// result of the basic operator it is named for, saturation included), so
// a kernel written over these types does in each lane exactly what the
// scalar code does for one sample, and every set gives the same bits.
//
// I16 also reads its register as 32-bit lanes, each holding a pair of
// words (the low word first in memory): a complex point (re, im), two
// consecutive samples, or a product sum.
//
// A set is defined only in translation units compiled for its instruction
// set (-mavx2, -mavx512f ...), so that no wider instruction can reach code
// that runs on a narrower processor; like the kernels over them, the types
// have internal linkage, so every unit has its own copy. On targets other
// than x86 (simd/isa.h) there is no set: the kernel headers that include
// this one still give the scalar kernels their shared helpers.
#pragma once

#include "simd/isa.h"

#if MORVOX_SIMD_X86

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
        static Type signedHalf(Type a) noexcept
        {
            return _mm_or_pd(_mm_and_pd(a, _mm_set1_pd(-0.0)), _mm_set1_pd(0.5));
        }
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
    struct I16 {
        using Type = __m128i;
        static constexpr int kLanes = 8;
        static Type zero() noexcept { return _mm_setzero_si128(); }
        static Type load(const std::int16_t* p) noexcept
        {
            return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        }
        static void store(std::int16_t* p, Type a) noexcept { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), a); }
        static Type broadcast(std::int16_t x) noexcept { return _mm_set1_epi16(x); }
        /// add(a, b) and sub(a, b): the sums saturated to 16 bits.
        static Type add(Type a, Type b) noexcept { return _mm_adds_epi16(a, b); }
        static Type sub(Type a, Type b) noexcept { return _mm_subs_epi16(a, b); }
        /// negate(a): 0 - a saturated, so -32768 gives 32767.
        static Type negate(Type a) noexcept { return _mm_subs_epi16(_mm_setzero_si128(), a); }
        static Type max(Type a, Type b) noexcept { return _mm_max_epi16(a, b); }
        /// shr(a, n) for n >= 0: the arithmetic shift, rounding toward minus
        /// infinity; counts of 15 and more give the sign fill, as shr does.
        static Type shr(Type a, int n) noexcept { return _mm_srai_epi16(a, n); }
        /// shl(a, n) for n >= 0: a * 2^n where shifting back gives a again,
        /// else 32767 or -32768 by the sign of a (every a != 0 from n = 16 on).
        static Type shl(Type a, int n) noexcept
        {
            const __m128i count = _mm_cvtsi32_si128(n);
            const __m128i shifted = _mm_sll_epi16(a, count);
            const __m128i fits = _mm_cmpeq_epi16(_mm_sra_epi16(shifted, count), a);
            // 32767 for a > 0, -32768 (32767 + 1, wrapped) for a < 0.
            const __m128i saturated = _mm_sub_epi16(_mm_set1_epi16(32767), _mm_cmpgt_epi16(_mm_setzero_si128(), a));
            return _mm_or_si128(_mm_and_si128(fits, shifted), _mm_andnot_si128(fits, saturated));
        }
        /// (a * b + 2^14) >> 15 in 16 bits: mult_r(a, b) for every pair but
        /// a = b = -32768, which gives -32768 where mult_r saturates to
        /// 32767. Without SSSE3's pmulhrsw: twice the product's high word
        /// plus its low word's top two bits rounded, (u + 1) >> 1.
        static Type mulhrs(Type a, Type b) noexcept
        {
            const __m128i high = _mm_mulhi_epi16(a, b);
            const __m128i top = _mm_srli_epi16(_mm_mullo_epi16(a, b), 14);
            return _mm_add_epi16(_mm_slli_epi16(high, 1), _mm_avg_epu16(top, _mm_setzero_si128()));
        }
        /// The largest lane.
        static std::int16_t largest(Type a) noexcept
        {
            __m128i m = _mm_max_epi16(a, _mm_shuffle_epi32(a, _MM_SHUFFLE(1, 0, 3, 2)));
            m = _mm_max_epi16(m, _mm_shuffle_epi32(m, _MM_SHUFFLE(2, 3, 0, 1)));
            m = _mm_max_epi16(m, _mm_shufflelo_epi16(m, _MM_SHUFFLE(2, 3, 0, 1)));
            return static_cast<std::int16_t>(_mm_extract_epi16(m, 0));
        }
        /// The lanes in reverse order.
        static Type reversed(Type a) noexcept
        {
            const __m128i inHalves =
                _mm_shufflehi_epi16(_mm_shufflelo_epi16(a, _MM_SHUFFLE(0, 1, 2, 3)), _MM_SHUFFLE(0, 1, 2, 3));
            return _mm_shuffle_epi32(inHalves, _MM_SHUFFLE(1, 0, 3, 2));
        }
        /// kLanes interleaved pairs (re, im) at p: the re words and the im words.
        static void deinterleave(const std::int16_t* p, Type& re, Type& im) noexcept
        {
            // Each word sign-extended in its 32-bit lane, then packed back:
            // the values fit, so the saturating pack keeps them.
            const __m128i a = load(p);
            const __m128i b = load(p + kLanes);
            re = _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(a, 16), 16), _mm_srai_epi32(_mm_slli_epi32(b, 16), 16));
            im = _mm_packs_epi32(_mm_srai_epi32(a, 16), _mm_srai_epi32(b, 16));
        }
        /// The inverse: re[i], im[i] to p[2i], p[2i + 1].
        static void interleave(std::int16_t* p, Type re, Type im) noexcept
        {
            store(p, _mm_unpacklo_epi16(re, im));
            store(p + kLanes, _mm_unpackhi_epi16(re, im));
        }
        /// Every 32-bit lane holds `pair`.
        static Type broadcastPair(std::int32_t pair) noexcept { return _mm_set1_epi32(pair); }
        static Type loadPairs(const std::int32_t* p) noexcept
        {
            return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        }
        /// The two words of each 32-bit lane swapped.
        static Type swapPairs(Type a) noexcept
        {
            return _mm_shufflehi_epi16(_mm_shufflelo_epi16(a, _MM_SHUFFLE(2, 3, 0, 1)), _MM_SHUFFLE(2, 3, 0, 1));
        }
        /// Per 32-bit lane, acc + a0 * b0 + a1 * b1 modulo 2^32 (the
        /// products exact; the pair sum wraps only for a0 = a1 = b0 = b1 =
        /// -32768).
        static Type dotPairs(Type acc, Type a, Type b) noexcept { return _mm_add_epi32(acc, _mm_madd_epi16(a, b)); }
        /// 32-bit lanes: the wrapping sum, the arithmetic shift right.
        static Type addWide(Type a, Type b) noexcept { return _mm_add_epi32(a, b); }
        static Type shrWide(Type a, int n) noexcept { return _mm_srai_epi32(a, n); }
        /// The 32-bit lanes of a and b saturated to 16 bits, interleaved:
        /// a0, b0, a1, b1, ...
        static Type narrowInterleaved(Type a, Type b) noexcept
        {
            return _mm_unpacklo_epi16(_mm_packs_epi32(a, a), _mm_packs_epi32(b, b));
        }
        /// Sums of squares in 64-bit lanes: sums plus x0^2 + x1^2 of every
        /// pair (at most 2^31, read as unsigned). total() adds the lanes up.
        static Type addSquares(Type sums, Type x) noexcept
        {
            const __m128i squares = _mm_madd_epi16(x, x);
            sums = _mm_add_epi64(sums, _mm_unpacklo_epi32(squares, _mm_setzero_si128()));
            return _mm_add_epi64(sums, _mm_unpackhi_epi32(squares, _mm_setzero_si128()));
        }
        static long long total(Type sums) noexcept
        {
            alignas(16) long long lanes[2];
            _mm_store_si128(reinterpret_cast<__m128i*>(lanes), sums);
            return lanes[0] + lanes[1];
        }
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
    struct I16 {
        using Type = __m256i;
        static constexpr int kLanes = 16;
        static Type zero() noexcept { return _mm256_setzero_si256(); }
        static Type load(const std::int16_t* p) noexcept
        {
            return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        }
        static void store(std::int16_t* p, Type a) noexcept { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), a); }
        static Type broadcast(std::int16_t x) noexcept { return _mm256_set1_epi16(x); }
        static Type add(Type a, Type b) noexcept { return _mm256_adds_epi16(a, b); }
        static Type sub(Type a, Type b) noexcept { return _mm256_subs_epi16(a, b); }
        static Type negate(Type a) noexcept { return _mm256_subs_epi16(_mm256_setzero_si256(), a); }
        static Type max(Type a, Type b) noexcept { return _mm256_max_epi16(a, b); }
        static Type shr(Type a, int n) noexcept { return _mm256_srai_epi16(a, n); }
        static Type shl(Type a, int n) noexcept
        {
            const __m128i count = _mm_cvtsi32_si128(n);
            const __m256i shifted = _mm256_sll_epi16(a, count);
            const __m256i fits = _mm256_cmpeq_epi16(_mm256_sra_epi16(shifted, count), a);
            const __m256i saturated =
                _mm256_sub_epi16(_mm256_set1_epi16(32767), _mm256_cmpgt_epi16(_mm256_setzero_si256(), a));
            return _mm256_blendv_epi8(saturated, shifted, fits);
        }
        /// pmulhrsw: (a * b + 2^14) >> 15 in 16 bits.
        static Type mulhrs(Type a, Type b) noexcept { return _mm256_mulhrs_epi16(a, b); }
        static std::int16_t largest(Type a) noexcept
        {
            return Sse2::I16::largest(_mm_max_epi16(_mm256_castsi256_si128(a), _mm256_extracti128_si256(a, 1)));
        }
        static Type reversed(Type a) noexcept
        {
            // Within each 128-bit half, then the halves swapped.
            const __m256i inHalves = _mm256_setr_epi8(14, 15, 12, 13, 10, 11, 8, 9, 6, 7, 4, 5, 2, 3, 0, 1,  //
                                                      14, 15, 12, 13, 10, 11, 8, 9, 6, 7, 4, 5, 2, 3, 0, 1);
            return _mm256_permute4x64_epi64(_mm256_shuffle_epi8(a, inHalves), 0x4E);
        }
        static void deinterleave(const std::int16_t* p, Type& re, Type& im) noexcept
        {
            // Per 128-bit half: re0..3, im0..3; then the 64-bit groups in order.
            const __m256i split = _mm256_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15,  //
                                                   0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15);
            const __m256i a = _mm256_shuffle_epi8(load(p), split);
            const __m256i b = _mm256_shuffle_epi8(load(p + kLanes), split);
            re = _mm256_permute4x64_epi64(_mm256_unpacklo_epi64(a, b), 0xD8);
            im = _mm256_permute4x64_epi64(_mm256_unpackhi_epi64(a, b), 0xD8);
        }
        static void interleave(std::int16_t* p, Type re, Type im) noexcept
        {
            const __m256i low = _mm256_unpacklo_epi16(re, im);   // pairs 0..3 | 8..11
            const __m256i high = _mm256_unpackhi_epi16(re, im);  // pairs 4..7 | 12..15
            store(p, _mm256_permute2x128_si256(low, high, 0x20));
            store(p + kLanes, _mm256_permute2x128_si256(low, high, 0x31));
        }
        static Type broadcastPair(std::int32_t pair) noexcept { return _mm256_set1_epi32(pair); }
        static Type loadPairs(const std::int32_t* p) noexcept
        {
            return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        }
        static Type swapPairs(Type a) noexcept
        {
            return _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(a, _MM_SHUFFLE(2, 3, 0, 1)), _MM_SHUFFLE(2, 3, 0, 1));
        }
        static Type dotPairs(Type acc, Type a, Type b) noexcept
        {
            return _mm256_add_epi32(acc, _mm256_madd_epi16(a, b));
        }
        static Type addWide(Type a, Type b) noexcept { return _mm256_add_epi32(a, b); }
        static Type shrWide(Type a, int n) noexcept { return _mm256_srai_epi32(a, n); }
        static Type narrowInterleaved(Type a, Type b) noexcept
        {
            // Per 128-bit half the pack gives a0..a3, b0..b3.
            const __m256i order = _mm256_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15,  //
                                                   0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15);
            return _mm256_shuffle_epi8(_mm256_packs_epi32(a, b), order);
        }
        static Type addSquares(Type sums, Type x) noexcept
        {
            const __m256i squares = _mm256_madd_epi16(x, x);
            sums = _mm256_add_epi64(sums, _mm256_unpacklo_epi32(squares, _mm256_setzero_si256()));
            return _mm256_add_epi64(sums, _mm256_unpackhi_epi32(squares, _mm256_setzero_si256()));
        }
        static long long total(Type sums) noexcept
        {
            return Sse2::I16::total(_mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1)));
        }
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
/// Word indices for the AVX-512 I16's vpermw / vpermt2w.
struct WordPermutes {
    std::int16_t reverse[32];
    std::int16_t even[32];  // the re words of 32 pairs in two vectors
    std::int16_t odd[32];   // their im words
    std::int16_t low[32];   // pairs 0..15 of 32 re and 32 im words
    std::int16_t high[32];  // pairs 16..31
    constexpr WordPermutes() : reverse{}, even{}, odd{}, low{}, high{}
    {
        for (int i = 0; i < 32; ++i) {
            reverse[i] = static_cast<std::int16_t>(31 - i);
            even[i] = static_cast<std::int16_t>(2 * i);
            odd[i] = static_cast<std::int16_t>(2 * i + 1);
            // Word 2k is re[k], word 2k + 1 im[k] (index 32 + k).
            low[i] = static_cast<std::int16_t>(i % 2 == 0 ? i / 2 : 32 + i / 2);
            high[i] = static_cast<std::int16_t>(i % 2 == 0 ? 16 + i / 2 : 48 + i / 2);
        }
    }
};
alignas(64) constexpr WordPermutes kWordPermutes{};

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
            return _mm512_castsi512_pd(_mm512_or_si512(_mm512_and_si512(_mm512_castpd_si512(a), sign),
                                                       _mm512_castpd_si512(_mm512_set1_pd(0.5))));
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
    struct I16 {
        using Type = __m512i;
        static constexpr int kLanes = 32;
        static Type zero() noexcept { return _mm512_setzero_si512(); }
        static Type load(const std::int16_t* p) noexcept { return _mm512_loadu_si512(p); }
        static void store(std::int16_t* p, Type a) noexcept { _mm512_storeu_si512(p, a); }
        static Type broadcast(std::int16_t x) noexcept { return _mm512_set1_epi16(x); }
        static Type add(Type a, Type b) noexcept { return _mm512_adds_epi16(a, b); }
        static Type sub(Type a, Type b) noexcept { return _mm512_subs_epi16(a, b); }
        static Type negate(Type a) noexcept { return _mm512_subs_epi16(_mm512_setzero_si512(), a); }
        static Type max(Type a, Type b) noexcept { return _mm512_max_epi16(a, b); }
        static Type shr(Type a, int n) noexcept { return _mm512_srai_epi16(a, static_cast<unsigned>(n)); }
        static Type shl(Type a, int n) noexcept
        {
            const __m128i count = _mm_cvtsi32_si128(n);
            const __m512i shifted = _mm512_sll_epi16(a, count);
            const __mmask32 fits = _mm512_cmpeq_epi16_mask(_mm512_sra_epi16(shifted, count), a);
            const __m512i saturated = _mm512_mask_blend_epi16(_mm512_cmplt_epi16_mask(a, _mm512_setzero_si512()),
                                                              _mm512_set1_epi16(32767), _mm512_set1_epi16(-32768));
            return _mm512_mask_blend_epi16(fits, saturated, shifted);
        }
        static Type mulhrs(Type a, Type b) noexcept { return _mm512_mulhrs_epi16(a, b); }
        static std::int16_t largest(Type a) noexcept
        {
            const __m256i m = _mm256_max_epi16(_mm512_castsi512_si256(a), _mm512_extracti64x4_epi64(a, 1));
            return Sse2::I16::largest(_mm_max_epi16(_mm256_castsi256_si128(m), _mm256_extracti128_si256(m, 1)));
        }
        static Type indices(const std::int16_t (&words)[32]) noexcept { return _mm512_load_si512(words); }
        static Type reversed(Type a) noexcept { return _mm512_permutexvar_epi16(indices(kWordPermutes.reverse), a); }
        static void deinterleave(const std::int16_t* p, Type& re, Type& im) noexcept
        {
            const __m512i a = load(p);
            const __m512i b = load(p + kLanes);
            re = _mm512_permutex2var_epi16(a, indices(kWordPermutes.even), b);
            im = _mm512_permutex2var_epi16(a, indices(kWordPermutes.odd), b);
        }
        static void interleave(std::int16_t* p, Type re, Type im) noexcept
        {
            store(p, _mm512_permutex2var_epi16(re, indices(kWordPermutes.low), im));
            store(p + kLanes, _mm512_permutex2var_epi16(re, indices(kWordPermutes.high), im));
        }
        static Type broadcastPair(std::int32_t pair) noexcept { return _mm512_set1_epi32(pair); }
        static Type loadPairs(const std::int32_t* p) noexcept { return _mm512_loadu_si512(p); }
        static Type swapPairs(Type a) noexcept
        {
            return _mm512_shufflehi_epi16(_mm512_shufflelo_epi16(a, _MM_SHUFFLE(2, 3, 0, 1)), _MM_SHUFFLE(2, 3, 0, 1));
        }
        /// Where compiled for AVX-512 VNNI, vpdpwssd: the same sum in one
        /// instruction, wrapping alike.
        static Type dotPairs(Type acc, Type a, Type b) noexcept
        {
#if defined(__AVX512VNNI__)
            return _mm512_dpwssd_epi32(acc, a, b);
#else
            return _mm512_add_epi32(acc, _mm512_madd_epi16(a, b));
#endif
        }
        static Type addWide(Type a, Type b) noexcept
        {
            return _mm512_add_epi32(a, b);
        }
        static Type shrWide(Type a, int n) noexcept
        {
            return _mm512_srai_epi32(a, static_cast<unsigned>(n));
        }
        static Type narrowInterleaved(Type a, Type b) noexcept
        {
            const __m512i order =
                _mm512_broadcast_i32x4(_mm_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15));
            return _mm512_shuffle_epi8(_mm512_packs_epi32(a, b), order);
        }
        static Type addSquares(Type sums, Type x) noexcept
        {
            const __m512i squares = _mm512_madd_epi16(x, x);
            sums = _mm512_add_epi64(sums, _mm512_unpacklo_epi32(squares, _mm512_setzero_si512()));
            return _mm512_add_epi64(sums, _mm512_unpackhi_epi32(squares, _mm512_setzero_si512()));
        }
        static long long total(Type sums) noexcept
        {
            const __m256i s = _mm256_add_epi64(_mm512_castsi512_si256(sums), _mm512_extracti64x4_epi64(sums, 1));
            return Sse2::I16::total(_mm_add_epi64(_mm256_castsi256_si128(s), _mm256_extracti128_si256(s, 1)));
        }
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

#endif  // MORVOX_SIMD_X86

// The output filter on 512-bit vectors, for processors with AVX-512 VNNI
// and BW. See frame_simd.h for why it gives the scalar filter's bits.
// Compiled with -mavx512vnni and called only when simd::vnniActive().
#if defined(__GNUC__) && !defined(__clang__)
// GCC 12 reports the deliberately undefined pass-through operand inside its
// own 512-bit intrinsics as uninitialised.
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include "compressor/frame_ops.h"
#include "compressor/frame_simd.h"

namespace morvox::frame512 {

using fixedpoint::Word16;

namespace {

// Word indices for vpermt2w: k + shift of the 64 words (a, b).
struct Shifts {
    short byOne[32];      // s[k + 1]
    short pastMemory[32]; // memory[0..14] (a), then frame[0..16] (b)
    constexpr Shifts() : byOne{}, pastMemory{}
    {
        for (int k = 0; k < 32; ++k) {
            byOne[k] = static_cast<short>(k + 1);
            pastMemory[k] = static_cast<short>(k < filterMemoryLength ? k : 32 + k - filterMemoryLength);
        }
    }
};
alignas(64) constexpr Shifts kShifts;

// Tap pair j of sixteen even and sixteen odd outputs: the sample pairs are
// 32-bit words j .. j + 15 of (s[0], s[1]) and of (t[0], t[1]); valignd
// takes its count as a constant.
template <int J>
inline void tapPair(__m512i& sumEven, __m512i& sumOdd, const __m512i* s, const __m512i* t, __m512i pair) noexcept
{
    sumEven = _mm512_dpwssd_epi32(sumEven, _mm512_alignr_epi32(s[1], s[0], J), pair);
    sumOdd = _mm512_dpwssd_epi32(sumOdd, _mm512_alignr_epi32(t[1], t[0], J), pair);
}

inline __m512i magnitude(__m512i v) noexcept { return _mm512_max_epi16(v, _mm512_subs_epi16(_mm512_setzero_si512(), v)); }

}  // namespace

// The stream s[k] = x[k - 15], k = 0..174 (the previous frame's last 15
// samples, then this frame), is held in six vectors S[m] = s[32m .. 32m + 31]
// and its copy shifted by one word in T[m] = s[32m + 1 .. 32m + 32], all in
// registers: nothing is stored until every output is computed, so the
// filter reads no word it has written and no load waits for a store.
//
// Output n = sum over m of taps[15 - m] * s[n + m]. For the 32 outputs
// n = 32g .. 32g + 31, the even ones n = 32g + 2l take the sample pairs
// (s[n + 2j], s[n + 2j + 1]), j = 0..7: 32-bit word j + l of S[g], S[g + 1]
// (valignd by j), with the tap pairs (taps[15 - 2j], taps[14 - 2j]); the
// odd ones take the same words of T. The sums are exact in any order.
bool outputFilter(Word16* memory, Word16* frame) noexcept
{
    constexpr int kVectors = 6;
    __m512i s[kVectors + 1];
    const __m512i memoryWords = _mm512_maskz_loadu_epi16(0x7FFF, memory);
    s[0] = _mm512_permutex2var_epi16(memoryWords, _mm512_load_si512(kShifts.pastMemory), _mm512_loadu_si512(frame));
    for (int m = 1; m < kVectors - 1; ++m)
        s[m] = _mm512_loadu_si512(frame + 32 * m - filterMemoryLength);
    // s[160 .. 174] = frame[145 .. 159]; the rest of the stream is zero.
    s[kVectors - 1] = _mm512_maskz_loadu_epi16(0x7FFF, frame + frameSamples - filterMemoryLength);
    s[kVectors] = _mm512_setzero_si512();

    __m512i loudest = magnitude(s[0]);
    for (int m = 1; m < kVectors; ++m)
        loudest = _mm512_max_epi16(loudest, magnitude(s[m]));
    if (_mm512_cmpgt_epi16_mask(loudest, _mm512_set1_epi16(frameSimd::outputFilterExactPeak)) != 0)
        return false;

    __m512i t[kVectors];
    for (int m = 0; m < kVectors; ++m)
        t[m] = _mm512_permutex2var_epi16(s[m], _mm512_load_si512(kShifts.byOne), s[m + 1]);

    __m512i pairs[outputTapCount / 2];
    for (int j = 0; j < outputTapCount / 2; ++j)
        pairs[j] = _mm512_set1_epi32(frameSimd::outputTapPair(j));
    const __m512i rounding = _mm512_set1_epi32(0x2000);
    // Per 128-bit lane, packing gives e0..e3, o0..o3; the shuffle puts them
    // in output order e0, o0, e1, o1, ...
    const __m512i order = _mm512_broadcast_i32x4(_mm_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15));
    __m512i out[frameSamples / 32];
    for (int g = 0; g < frameSamples / 32; ++g) {
        // Two half sums per output keep the chains of dependent additions short.
        __m512i even = rounding;
        __m512i odd = rounding;
        __m512i evenLate = _mm512_setzero_si512();
        __m512i oddLate = _mm512_setzero_si512();
        tapPair<0>(even, odd, s + g, t + g, pairs[0]);
        tapPair<1>(even, odd, s + g, t + g, pairs[1]);
        tapPair<2>(even, odd, s + g, t + g, pairs[2]);
        tapPair<3>(even, odd, s + g, t + g, pairs[3]);
        tapPair<4>(evenLate, oddLate, s + g, t + g, pairs[4]);
        tapPair<5>(evenLate, oddLate, s + g, t + g, pairs[5]);
        tapPair<6>(evenLate, oddLate, s + g, t + g, pairs[6]);
        tapPair<7>(evenLate, oddLate, s + g, t + g, pairs[7]);
        even = _mm512_srai_epi32(_mm512_add_epi32(even, evenLate), 14);
        odd = _mm512_srai_epi32(_mm512_add_epi32(odd, oddLate), 14);
        out[g] = _mm512_shuffle_epi8(_mm512_packs_epi32(even, odd), order);
    }

    // memory <- frame[145..159], then the outputs.
    _mm256_mask_storeu_epi16(memory, 0x7FFF, _mm512_castsi512_si256(s[kVectors - 1]));
    for (int g = 0; g < frameSamples / 32; ++g)
        _mm512_storeu_si512(frame + 32 * g, out[g]);
    return true;
}

}  // namespace morvox::frame512

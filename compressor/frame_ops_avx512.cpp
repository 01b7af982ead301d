// The compressor's block loops on 512-bit vectors, for processors with
// AVX-512 BW and VNNI (frame_ops_kernel.h says why each gives the plain
// code's words); the window stages are the AVX2 ones. The output filter
// keeps its whole stream in registers; compiled with VNNI, I16::dotPairs
// is one vpdpwssd, whose sums of 16-bit pair products wrap like pmaddwd +
// paddd. Compiled with -mavx512vnni and used only when simd::vnniActive().
#include "compressor/frame_ops_kernel.h"

namespace morvox::frame {

namespace avx2 {
void frameAnalysis(Word16* block, const Word16* frame, Word16* history) noexcept;
void overlapAdd(Word16* tail, Word16* block, Word16* frame) noexcept;
}  // namespace avx2

namespace avx512 {

namespace {

using V = simd::Avx512::I16;
using Vector = V::Type;

// Word indices for vpermt2w: k + shift of the 64 words (a, b).
struct Shifts {
    short byOne[32];       // s[k + 1]
    short pastMemory[32];  // memory[0..14] (a), then frame[0..16] (b)
    constexpr Shifts() : byOne{}, pastMemory{}
    {
        for (int k = 0; k < 32; ++k) {
            byOne[k] = static_cast<short>(k + 1);
            pastMemory[k] = static_cast<short>(k < kFilterMemoryLength ? k : 32 + k - kFilterMemoryLength);
        }
    }
};
alignas(64) constexpr Shifts kShifts;

// Tap pair j of sixteen even and sixteen odd outputs: the sample pairs are
// 32-bit words j .. j + 15 of (s[0], s[1]) and of (t[0], t[1]); valignd
// takes its count as a constant.
template <int J>
void tapPair(Vector& sumEven, Vector& sumOdd, const Vector* s, const Vector* t, Vector pair) noexcept
{
    sumEven = V::dotPairs(sumEven, _mm512_alignr_epi32(s[1], s[0], J), pair);
    sumOdd = V::dotPairs(sumOdd, _mm512_alignr_epi32(t[1], t[0], J), pair);
}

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
    Vector s[kVectors + 1];
    const __m512i memoryWords = _mm512_maskz_loadu_epi16(0x7FFF, memory);
    s[0] = _mm512_permutex2var_epi16(memoryWords, _mm512_load_si512(kShifts.pastMemory), _mm512_loadu_si512(frame));
    for (int m = 1; m < kVectors - 1; ++m)
        s[m] = _mm512_loadu_si512(frame + 32 * m - kFilterMemoryLength);
    // s[160 .. 174] = frame[145 .. 159]; the rest of the stream is zero.
    s[kVectors - 1] = _mm512_maskz_loadu_epi16(0x7FFF, frame + kFrameSamples - kFilterMemoryLength);
    s[kVectors] = _mm512_setzero_si512();

    Vector loudest = magnitude<V>(s[0]);
    for (int m = 1; m < kVectors; ++m)
        loudest = V::max(loudest, magnitude<V>(s[m]));
    if (_mm512_cmpgt_epi16_mask(loudest, V::broadcast(kOutputFilterExactPeak)) != 0)
        return false;

    Vector t[kVectors];
    for (int m = 0; m < kVectors; ++m)
        t[m] = _mm512_permutex2var_epi16(s[m], _mm512_load_si512(kShifts.byOne), s[m + 1]);

    Vector pairs[kOutputTapCount / 2];
    for (int j = 0; j < kOutputTapCount / 2; ++j)
        pairs[j] = V::broadcastPair(outputTapPair(j));
    const Vector rounding = V::broadcastPair(0x2000);
    Vector out[kFrameSamples / 32];
    for (int g = 0; g < kFrameSamples / 32; ++g) {
        // Two half sums per output keep the chains of dependent additions short.
        Vector even = rounding;
        Vector odd = rounding;
        Vector evenLate = V::zero();
        Vector oddLate = V::zero();
        tapPair<0>(even, odd, s + g, t + g, pairs[0]);
        tapPair<1>(even, odd, s + g, t + g, pairs[1]);
        tapPair<2>(even, odd, s + g, t + g, pairs[2]);
        tapPair<3>(even, odd, s + g, t + g, pairs[3]);
        tapPair<4>(evenLate, oddLate, s + g, t + g, pairs[4]);
        tapPair<5>(evenLate, oddLate, s + g, t + g, pairs[5]);
        tapPair<6>(evenLate, oddLate, s + g, t + g, pairs[6]);
        tapPair<7>(evenLate, oddLate, s + g, t + g, pairs[7]);
        even = V::shrWide(V::addWide(even, evenLate), 14);
        odd = V::shrWide(V::addWide(odd, oddLate), 14);
        out[g] = V::narrowInterleaved(even, odd);
    }

    // memory <- frame[145..159], then the outputs.
    _mm256_mask_storeu_epi16(memory, 0x7FFF, _mm512_castsi512_si256(s[kVectors - 1]));
    for (int g = 0; g < kFrameSamples / 32; ++g)
        V::store(frame + 32 * g, out[g]);
    return true;
}

extern const Kernels kKernels;
const Kernels kKernels = {
    avx2::frameAnalysis, maxMagnitudeWith<simd::Avx512>,  blockScaleWith<simd::Avx512>,   avx2::overlapAdd,
    outputFilter,        scaleSpectrumWith<simd::Avx512>, bandEnergySumWith<simd::Avx512>};

}  // namespace avx512

}  // namespace morvox::frame

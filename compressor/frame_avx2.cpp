// The compressor's block loops with saturating SIMD integer arithmetic; see
// frame_simd.h for why each gives the scalar code's bits. Compiled with
// -mavx2, called only when the processor reports AVX2; no library calls.
#include <immintrin.h>

#include "compressor/frame_kernel.h"
#include "compressor/frame_ops.h"
#include "compressor/frame_simd.h"

namespace morvox::frame256 {

using fixedpoint::Word16;
using fixedpoint::Word32;

Word16 maxMagnitude(const Word16* data, int n) noexcept
{
    __m256i best = _mm256_setzero_si256();
    int i = 0;
    for (; i + 16 <= n; i += 16)
        best = _mm256_max_epi16(best, magnitude(load(data + i)));
    Word16 r = largestLane(best);
    for (; i < n; ++i) {
        const Word16 x = data[i];
        const Word16 a = x < 0 ? fixedpoint::negate(x) : x;
        r = a > r ? a : r;
    }
    return r;
}

void blockScale(Word16* data, int n, Word16 s) noexcept
{
    int i = 0;
    if (s > 0) {
        const Word16 half = fixedpoint::shl(1, fixedpoint::sub(s, 1));
        const __m256i k = _mm256_set1_epi16(half);
        const __m128i count = _mm_cvtsi32_si128(s);
        for (; i + 16 <= n; i += 16)
            store(data + i, _mm256_sra_epi16(_mm256_adds_epi16(load(data + i), k), count));
        for (; i < n; ++i)
            data[i] = fixedpoint::shr(fixedpoint::add(data[i], half), s);
    } else if (s < 0) {
        const Word16 left = fixedpoint::negate(s);
        const __m128i count = _mm_cvtsi32_si128(left);
        const __m256i zero = _mm256_setzero_si256();
        const __m256i maxValue = _mm256_set1_epi16(fixedpoint::MAX_16);
        for (; i + 16 <= n; i += 16) {
            const __m256i x = load(data + i);
            const __m256i shifted = _mm256_sll_epi16(x, count);
            const __m256i fits = _mm256_cmpeq_epi16(_mm256_sra_epi16(shifted, count), x);
            // MAX_16 for x > 0, MIN_16 (MAX_16 + 1, wrapped) for x < 0.
            const __m256i saturated = _mm256_sub_epi16(maxValue, _mm256_cmpgt_epi16(zero, x));
            store(data + i, _mm256_blendv_epi8(saturated, shifted, fits));
        }
        for (; i < n; ++i)
            data[i] = fixedpoint::shl(data[i], left);
    }
}

bool outputFilter(Word16* memory, Word16* frame) noexcept
{
    return outputFilterKernel<simd::MaddDot>(memory, frame);
}

void scaleSpectrum(Word16* spectrum, Word16 g) noexcept
{
    const __m256i gain = _mm256_set1_epi16(g);
    for (int i = 0; i < blockSamples; i += 16)
        store(spectrum + i, _mm256_mulhrs_epi16(load(spectrum + i), gain));
}

long long sumOfSquares(const Word16* data, int first, int last) noexcept
{
    // pmaddwd gives x0^2 + x1^2 per 32-bit lane, at most 2^31 (two -32768s),
    // which fits the lane read as unsigned; the lanes add up in 64 bits.
    __m256i sums = _mm256_setzero_si256();
    int k = first;
    for (; k + 16 <= last + 1; k += 16) {
        const __m256i x = load(data + k);
        const __m256i squares = _mm256_madd_epi16(x, x);
        sums = _mm256_add_epi64(sums, _mm256_cvtepu32_epi64(_mm256_castsi256_si128(squares)));
        sums = _mm256_add_epi64(sums, _mm256_cvtepu32_epi64(_mm256_extracti128_si256(squares, 1)));
    }
    alignas(32) long long lanes[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), sums);
    long long sum = lanes[0] + lanes[1] + lanes[2] + lanes[3];
    for (; k <= last; ++k)
        sum += static_cast<long long>(data[k]) * data[k];
    return 2 * sum;
}

void frameAnalysis(Word16* block, const Word16* frame, Word16* history) noexcept
{
    for (int i = 0; i < historySamples; ++i)
        block[i] = history[i];
    for (int i = 0; i + 16 <= frameSamples; i += 16)
        store(block + historySamples + i, load(frame + i));
    for (int i = historySamples + frameSamples; i < blockSamples; ++i)
        block[i] = 0;
    for (int i = 0; i < historySamples; ++i)
        history[i] = frame[frameSamples - historySamples + i];
    // The window's two ramps, in place (applyRamps with offset 0 moves
    // nothing): mult_r by a ramp entry >= 0 is the rounded multiply-high.
    alignas(32) Word16 rising[32] = {};
    alignas(32) Word16 falling[32] = {};
    for (int i = 0; i < analysisRampLength; ++i) {
        rising[i] = analysisRamp[i];
        falling[i] = analysisRamp[analysisRampLength - 1 - i];
    }
    constexpr int fallStart = historySamples + frameSamples - analysisRampLength;  // 172
    alignas(32) Word16 head[32];
    alignas(32) Word16 end[32];
    for (int i = 0; i < 32; i += 16) {
        store(head + i, _mm256_mulhrs_epi16(load(block + i), load(rising + i)));
        store(end + i, _mm256_mulhrs_epi16(load(block + fallStart + i), load(falling + i)));
    }
    for (int i = 0; i < analysisRampLength; ++i) {
        block[i] = head[i];
        block[fallStart + i] = end[i];
    }
}

void overlapAdd(Word16* tail, Word16* block, Word16* frame) noexcept
{
    // As applyRamps(block, 172, crossfadeRamp, 12, 12) and the overlap-add:
    // every value read (positions 12..183) is read before anything is
    // written, so each result is a function of the incoming block alone.
    alignas(32) Word16 rising[16] = {};
    alignas(32) Word16 falling[16] = {};
    for (int i = 0; i < crossfadeLength; ++i) {
        rising[i] = crossfadeRamp[i];
        falling[i] = crossfadeRamp[crossfadeLength - 1 - i];
    }
    constexpr int span = frameSamples + crossfadeLength;  // 172
    alignas(32) Word16 fadeIn[16];
    alignas(32) Word16 fadeOut[16];
    store(fadeIn, _mm256_mulhrs_epi16(load(block + crossfadeLength), load(rising)));
    store(fadeOut, _mm256_mulhrs_epi16(load(block + span), load(falling)));
    // block[12..159] <- block[24..171], forwards (the source is ahead).
    for (int i = crossfadeLength; i < frameSamples; ++i)
        block[i] = block[i + crossfadeLength];
    for (int i = 0; i < crossfadeLength; ++i) {
        block[i] = fadeIn[i];
        block[frameSamples + i] = fadeOut[i];
        frame[i] = fixedpoint::add(tail[i], fadeIn[i]);
        tail[i] = fadeOut[i];
    }
    for (int i = crossfadeLength; i < frameSamples; ++i)
        frame[i] = block[i];
}

}  // namespace morvox::frame256

// The compressor's block loops with saturating SIMD integer arithmetic; see
// frame_simd.h for why each gives the scalar code's bits. Compiled with
// -mavx2, called only when the processor reports AVX2; no library calls.
#include <immintrin.h>

#include "compressor/frame_ops.h"
#include "compressor/frame_simd.h"

namespace morvox::frame256 {

using fixedpoint::Word16;
using fixedpoint::Word32;

namespace {

inline __m256i load(const Word16* p) noexcept { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
inline void store(Word16* p, __m256i v) noexcept { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }

// Largest magnitude as a non-negative value, -32768 counting as 32767.
inline __m256i magnitude(__m256i v) noexcept { return _mm256_max_epi16(v, _mm256_subs_epi16(_mm256_setzero_si256(), v)); }

inline Word16 largestLane(__m256i v) noexcept
{
    __m128i m = _mm_max_epi16(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    m = _mm_max_epi16(m, _mm_shuffle_epi32(m, _MM_SHUFFLE(1, 0, 3, 2)));
    m = _mm_max_epi16(m, _mm_shuffle_epi32(m, _MM_SHUFFLE(2, 3, 0, 1)));
    m = _mm_max_epi16(m, _mm_shufflelo_epi16(m, _MM_SHUFFLE(2, 3, 0, 1)));
    return static_cast<Word16>(_mm_extract_epi16(m, 0));
}

}  // namespace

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
    // Input samples -15 .. 159: the previous frame's last 15, then this one,
    // with one spare word so that the last pair load stays inside.
    alignas(32) Word16 in[filterMemoryLength + frameSamples + 1];
    for (int i = 0; i < filterMemoryLength; ++i)
        in[i] = memory[i];
    for (int i = 0; i < frameSamples; ++i)
        in[filterMemoryLength + i] = frame[i];
    in[filterMemoryLength + frameSamples] = 0;

    __m256i loudest = _mm256_setzero_si256();
    for (int i = 0; i + 16 <= filterMemoryLength + frameSamples; i += 16)
        loudest = _mm256_max_epi16(loudest, magnitude(load(in + i)));
    Word16 peak = largestLane(loudest);
    for (int i = (filterMemoryLength + frameSamples) / 16 * 16; i < filterMemoryLength + frameSamples; ++i) {
        const Word16 a = in[i] < 0 ? fixedpoint::negate(in[i]) : in[i];
        peak = a > peak ? a : peak;
    }
    constexpr Word16 kLoudestExact = 31222;  // 2 * 34390 * 31222 < 2^31
    if (peak > kLoudestExact)
        return false;

    for (int i = 0; i < filterMemoryLength; ++i)
        memory[i] = frame[frameSamples - filterMemoryLength + i];

    // Output n = sum over m of taps[15 - m] * in[n + m]: tap pairs
    // (taps[15 - 2j], taps[14 - 2j]) meet sample pairs (in[n + 2j], in[n + 2j + 1]).
    __m256i pairs[outputTapCount / 2];
    for (int j = 0; j < outputTapCount / 2; ++j) {
        const auto bits = static_cast<unsigned>(static_cast<unsigned short>(outputTaps[15 - 2 * j])) |
                          (static_cast<unsigned>(static_cast<unsigned short>(outputTaps[14 - 2 * j])) << 16);
        const auto pair = static_cast<int>(bits);
        pairs[j] = _mm256_set1_epi32(pair);
    }
    const __m256i rounding = _mm256_set1_epi32(0x2000);
    // 16 outputs a pass: in each 128-bit half, unpacklo gives outputs
    // 0..3 (8..11) and unpackhi 4..7 (12..15); packing keeps that order.
    for (int n = 0; n < frameSamples; n += 16) {
        __m256i low = _mm256_setzero_si256();
        __m256i high = _mm256_setzero_si256();
        for (int j = 0; j < outputTapCount / 2; ++j) {
            const __m256i a = load(in + n + 2 * j);
            const __m256i b = load(in + n + 2 * j + 1);
            low = _mm256_add_epi32(low, _mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), pairs[j]));
            high = _mm256_add_epi32(high, _mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), pairs[j]));
        }
        low = _mm256_srai_epi32(_mm256_add_epi32(low, rounding), 14);
        high = _mm256_srai_epi32(_mm256_add_epi32(high, rounding), 14);
        store(frame + n, _mm256_packs_epi32(low, high));
    }
    return true;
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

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

// Sixteen outputs from the samples x[-15] .. x[15] around them, at
// samples[0 .. 30]: output n = sum over m of taps[15 - m] * x[n - 15 + m].
// An even output n = 2i takes the sample pairs (x[2i - 15 + 2j],
// x[2i - 14 + 2j]), j = 0..7, which are the 32-bit words of samples starting
// at word 2i + 2j, with the tap pairs (taps[15 - 2j], taps[14 - 2j]); an
// odd output starts one word later. So eight even and eight odd outputs are
// eight pair products each, with no unpacking. The sums are exact in any
// order (see frame_simd.h): two half sums per output keep the chains of
// dependent additions short.
inline __m256i sixteenOutputs(const Word16* samples, const __m256i* pairs) noexcept
{
    const __m256i rounding = _mm256_set1_epi32(0x2000);
    __m256i even = rounding;
    __m256i odd = rounding;
    __m256i evenLate = _mm256_setzero_si256();
    __m256i oddLate = _mm256_setzero_si256();
    constexpr int kHalf = outputTapCount / 4;  // tap pairs per half sum
    for (int j = 0; j < kHalf; ++j) {
        even = _mm256_add_epi32(even, _mm256_madd_epi16(load(samples + 2 * j), pairs[j]));
        odd = _mm256_add_epi32(odd, _mm256_madd_epi16(load(samples + 2 * j + 1), pairs[j]));
        evenLate = _mm256_add_epi32(evenLate, _mm256_madd_epi16(load(samples + 2 * (kHalf + j)), pairs[kHalf + j]));
        oddLate = _mm256_add_epi32(oddLate, _mm256_madd_epi16(load(samples + 2 * (kHalf + j) + 1), pairs[kHalf + j]));
    }
    even = _mm256_srai_epi32(_mm256_add_epi32(even, evenLate), 14);
    odd = _mm256_srai_epi32(_mm256_add_epi32(odd, oddLate), 14);
    // Per 128-bit half, packing gives e0..e3, o0..o3; the shuffle puts them
    // in output order e0, o0, e1, o1, ...
    const __m256i order = _mm256_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15,  //
                                           0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15);
    return _mm256_shuffle_epi8(_mm256_packs_epi32(even, odd), order);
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
    // x[-15 .. 15] for the first sixteen outputs: the previous frame's last
    // 15 samples, then this frame's first 16. head[0] is a spare zero that
    // meets no tap.
    alignas(32) Word16 head[48];
    store(head, _mm256_setzero_si256());
    for (int i = 0; i < filterMemoryLength; ++i)
        head[1 + i] = memory[i];
    store(head + 16, load(frame));
    store(head + 32, _mm256_setzero_si256());

    __m256i loudest = magnitude(load(head));
    for (int i = 0; i < frameSamples; i += 16)
        loudest = _mm256_max_epi16(loudest, magnitude(load(frame + i)));
    if (largestLane(loudest) > frameSimd::outputFilterExactPeak)
        return false;

    for (int i = 0; i < filterMemoryLength; ++i)
        memory[i] = frame[frameSamples - filterMemoryLength + i];

    __m256i pairs[outputTapCount / 2];
    for (int j = 0; j < outputTapCount / 2; ++j)
        pairs[j] = _mm256_set1_epi32(frameSimd::outputTapPair(j));
    // In place from the end: outputs n .. n + 15 read x up to n + 15 only,
    // so every sample a later (earlier-placed) group reads is still
    // unfiltered. The first group reads the head copy.
    for (int n = frameSamples - 16; n > 0; n -= 16)
        store(frame + n, sixteenOutputs(frame + n - filterMemoryLength, pairs));
    store(frame, sixteenOutputs(head + 1, pairs));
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

namespace {

inline __m256i mulhrs(__m256i a, __m256i b) noexcept { return _mm256_mulhrs_epi16(a, b); }

// The ramps as the vector code reads them: the analysis window's falling
// ramp (the rising one reversed), and the crossfade's two ramps padded to
// sixteen entries with zeros.
struct Ramps {
    Word16 analysisFalling[analysisRampLength];
    Word16 crossfadeRising[16];
    Word16 crossfadeFalling[16];
    constexpr Ramps() : analysisFalling{}, crossfadeRising{}, crossfadeFalling{}
    {
        for (int i = 0; i < analysisRampLength; ++i)
            analysisFalling[i] = analysisRamp[analysisRampLength - 1 - i];
        for (int i = 0; i < crossfadeLength; ++i) {
            crossfadeRising[i] = crossfadeRamp[i];
            crossfadeFalling[i] = crossfadeRamp[crossfadeLength - 1 - i];
        }
    }
};
alignas(32) constexpr Ramps kRamps;

// Stores the first twelve words of v.
inline void storeTwelve(Word16* p, __m256i v) noexcept
{
    const __m128i low = _mm256_castsi256_si128(v);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), low);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p + 8), _mm256_extracti128_si256(v, 1));
}

}  // namespace

void frameAnalysis(Word16* block, const Word16* frame, Word16* history) noexcept
{
    // Everything the block takes from history is read before history is
    // rewritten. The window's ramps are mult_r by entries >= 0, the rounded
    // multiply-high: rising over block[0..23] = history[0..23], falling over
    // block[172..195] = frame[136..159]. Two vectors cover 24 words each,
    // overlapping in eight words that both compute alike.
    const __m256i rise0 = mulhrs(load(history), load(analysisRamp));
    const __m256i rise8 = mulhrs(load(history + 8), load(analysisRamp + 8));
    const __m256i history20 = load(history + 20);
    constexpr int fallStart = historySamples + frameSamples - analysisRampLength;  // 172
    const __m256i fall0 = mulhrs(load(frame + fallStart - historySamples), load(kRamps.analysisFalling));
    const __m256i fall8 = mulhrs(load(frame + fallStart + 8 - historySamples), load(kRamps.analysisFalling + 8));

    store(block + 20, history20);  // block[24..35] unramped; 20..23 ramped next
    store(block, rise0);
    store(block + 8, rise8);
    for (int i = 0; i < frameSamples; i += 16)
        store(block + historySamples + i, load(frame + i));
    store(block + fallStart, fall0);
    store(block + fallStart + 8, fall8);
    const __m256i zero = _mm256_setzero_si256();
    for (int i = historySamples + frameSamples; i + 16 <= blockSamples; i += 16)  // 196 .. 243
        store(block + i, zero);
    store(block + blockSamples - 16, zero);

    // history <- frame[124..159]
    constexpr int kept = frameSamples - historySamples;  // 124
    store(history, load(frame + kept));
    store(history + 16, load(frame + kept + 16));
    store(history + 20, load(frame + kept + 20));
}

void overlapAdd(Word16* tail, Word16* block, Word16* frame) noexcept
{
    // As applyRamps(block, 172, crossfadeRamp, 12, 12) and the overlap-add.
    // The ramps are mult_r by entries >= 0 (pmulhrsw); lanes 12..15 meet the
    // zero padding and are never kept.
    const __m256i fadeIn = mulhrs(load(block + crossfadeLength), load(kRamps.crossfadeRising));
    constexpr int span = frameSamples + crossfadeLength;  // 172
    const __m256i fadeOut = mulhrs(load(block + span), load(kRamps.crossfadeFalling));
    const __m256i previous = _mm256_set_m128i(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(tail + 8)),
                                              _mm_loadu_si128(reinterpret_cast<const __m128i*>(tail)));

    // frame[0..11] and block[0..11]; words 12..15 are rewritten below.
    store(frame, _mm256_adds_epi16(previous, fadeIn));
    store(block, fadeIn);
    // block[12..159] <- block[24..171], frame[12..159] the same words:
    // forwards in steps of 16, each reading words no step has written yet;
    // the last step overlaps the one before with the same words.
    for (int i = crossfadeLength; i + 16 <= frameSamples; i += 16) {
        const __m256i x = load(block + i + crossfadeLength);
        store(block + i, x);
        store(frame + i, x);
    }
    const __m256i last = load(block + frameSamples - 16 + crossfadeLength);
    store(block + frameSamples - 16, last);
    store(frame + frameSamples - 16, last);
    // block[160..171] and the new tail.
    storeTwelve(block + frameSamples, fadeOut);
    storeTwelve(tail, fadeOut);
}

}  // namespace morvox::frame256

// The compressor's block loops on 256-bit vectors (frame_ops_kernel.h says
// why each gives the plain code's words), and the window stages, whose
// ramps of 24 and 12 words are laid out for 16-word vectors; the AVX-512
// table uses those too. Compiled with -mavx2 and used only when the
// processor reports AVX2.
#include "compressor/frame_ops_kernel.h"

namespace morvox::frame::avx2 {

namespace {

using V = simd::Avx2::I16;
using Vector = V::Type;

// The ramps as the loops read them: the analysis window's falling ramp (the
// rising one reversed), and the crossfade's two ramps padded to sixteen
// entries with zeros.
struct Ramps {
    Word16 analysisFalling[kAnalysisRampLength];
    Word16 crossfadeRising[16];
    Word16 crossfadeFalling[16];
    constexpr Ramps() : analysisFalling{}, crossfadeRising{}, crossfadeFalling{}
    {
        for (int i = 0; i < kAnalysisRampLength; ++i)
            analysisFalling[i] = analysisRamp[kAnalysisRampLength - 1 - i];
        for (int i = 0; i < kCrossfadeLength; ++i) {
            crossfadeRising[i] = crossfadeRamp[i];
            crossfadeFalling[i] = crossfadeRamp[kCrossfadeLength - 1 - i];
        }
    }
};
alignas(32) constexpr Ramps kRamps;

// The first twelve words of v to p.
void storeTwelve(Word16* p, Vector v) noexcept
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(v));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p + 8), _mm256_extracti128_si256(v, 1));
}

// p[0..11] in the first twelve words.
Vector loadTwelve(const Word16* p) noexcept
{
    return _mm256_set_m128i(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 8)),
                            _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

}  // namespace

void frameAnalysis(Word16* block, const Word16* frame, Word16* history) noexcept
{
    // The window's ramps are mult_r by entries >= 0 (I16::mulhrs): rising
    // over block[0..23] = history[0..23], falling over block[172..195] =
    // frame[136..159]. Two vectors cover 24 words each, overlapping in
    // eight words that both compute alike.
    V::store(block + 20, V::load(history + 20));  // block[24..35] unramped; 20..23 ramped next
    V::store(block, V::mulhrs(V::load(history), V::load(analysisRamp)));
    V::store(block + 8, V::mulhrs(V::load(history + 8), V::load(analysisRamp + 8)));
    for (int i = 0; i < kFrameSamples; i += 16)
        V::store(block + kHistorySamples + i, V::load(frame + i));
    constexpr int fallStart = kHistorySamples + kFrameSamples - kAnalysisRampLength;  // 172
    for (int i = 0; i + 16 <= kAnalysisRampLength; i += 8)                            // 0 and 8: overlapping again
        V::store(block + fallStart + i,
                 V::mulhrs(V::load(frame + fallStart - kHistorySamples + i), V::load(kRamps.analysisFalling + i)));
    for (int i = kHistorySamples + kFrameSamples; i + 16 <= kBlockSamples; i += 16)  // 196 .. 243
        V::store(block + i, V::zero());
    V::store(block + kBlockSamples - 16, V::zero());

    // history <- frame[124..159], after everything the block takes from it.
    constexpr int kept = kFrameSamples - kHistorySamples;  // 124
    V::store(history, V::load(frame + kept));
    V::store(history + 16, V::load(frame + kept + 16));
    V::store(history + 20, V::load(frame + kept + 20));
}

void overlapAdd(Word16* tail, Word16* block, Word16* frame) noexcept
{
    // As applyRamps(block, 172, crossfadeRamp, 12, 12) and the overlap-add.
    // The ramps are mult_r by entries >= 0 (I16::mulhrs); lanes 12..15 meet
    // the zero padding and are never kept.
    const Vector fadeIn = V::mulhrs(V::load(block + kCrossfadeLength), V::load(kRamps.crossfadeRising));
    constexpr int span = kFrameSamples + kCrossfadeLength;  // 172
    const Vector fadeOut = V::mulhrs(V::load(block + span), V::load(kRamps.crossfadeFalling));

    // frame[0..11] and block[0..11]; words 12..15 are rewritten below.
    V::store(frame, V::add(loadTwelve(tail), fadeIn));
    V::store(block, fadeIn);
    // block[12..159] <- block[24..171], frame[12..159] the same words:
    // forwards in steps of 16, each reading words no step has written yet;
    // the last step overlaps the one before with the same words.
    for (int i = kCrossfadeLength; i + 16 <= kFrameSamples; i += 16) {
        const Vector x = V::load(block + i + kCrossfadeLength);
        V::store(block + i, x);
        V::store(frame + i, x);
    }
    const Vector last = V::load(block + kFrameSamples - 16 + kCrossfadeLength);
    V::store(block + kFrameSamples - 16, last);
    V::store(frame + kFrameSamples - 16, last);
    // block[160..171] and the new tail.
    storeTwelve(block + kFrameSamples, fadeOut);
    storeTwelve(tail, fadeOut);
}

extern const Kernels kKernels;
const Kernels kKernels = {frameAnalysis,
                          maxMagnitudeWith<simd::Avx2>,
                          blockScaleWith<simd::Avx2>,
                          overlapAdd,
                          outputFilterWith<simd::Avx2>,
                          scaleSpectrumWith<simd::Avx2>,
                          bandEnergySumWith<simd::Avx2>};

}  // namespace morvox::frame::avx2

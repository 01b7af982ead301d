// Time-domain stages of the compressor (see frame_ops.h for the geometry):
// the plain forms, the scalar and SSE2 (x86-64 baseline) loop tables and
// the choice of a level's table.
#include "compressor/frame_ops.h"

#include "compressor/frame_ops_kernel.h"

namespace morvox {

using namespace fixedpoint;

void frameAnalysis(Word16* block, const Word16* frame, Word16* history) noexcept
{
    for (int i = 0; i < kHistorySamples; ++i) {
        block[i] = history[i];
    }
    for (int i = 0; i < kFrameSamples; ++i) {
        block[kHistorySamples + i] = frame[i];
    }
    for (int i = kHistorySamples + kFrameSamples; i < kBlockSamples; ++i) {
        block[i] = 0;
    }
    for (int i = 0; i < kHistorySamples; ++i) {
        history[i] = frame[kFrameSamples - kHistorySamples + i];
    }
    applyRamps(block, kHistorySamples + kFrameSamples, analysisRamp, kAnalysisRampLength, 0);
}

void applyRamps(Word16* buffer, int n, const Word16* ramp, int r, int offset) noexcept
{
    for (int i = 0; i < r; ++i) {
        buffer[i] = mult_r(buffer[offset + i], ramp[i]);
    }
    for (int j = 0; j < n - 2 * r; ++j) {
        buffer[r + j] = buffer[offset + r + j];
    }
    for (int i = 0; i < r; ++i) {
        buffer[n - r + i] = mult_r(buffer[offset + n - r + i], ramp[r - 1 - i]);
    }
}

Word16 maxMagnitude(const Word16* data, int n) noexcept
{
    Word16 r = 0;
    for (int i = 0; i < n; ++i) {
        const Word16 x = data[i];
        const Word16 a = x < 0 ? negate(x) : x;
        if (sub(a, r) > 0) {
            r = a;
        }
    }
    return r;
}

namespace {

// The exponent blockNormalize returns for a block whose largest magnitude
// is m: the left shifts that bring m (1..32767) to 16384 or above, the
// count of doubling m while it is below 16384, less the headroom.
// 15 for an all-zero block, which is left alone.
Word16 normalizingExponent(Word16 m, Word16 headroom) noexcept
{
    if (m == 0) {
        return 15;
    }
    return sub(norm_s(m), headroom);
}

}  // namespace

Word16 blockNormalize(Word16* data, int n, Word16 headroom) noexcept
{
    const Word16 m = maxMagnitude(data, n);
    const Word16 e = normalizingExponent(m, headroom);
    if (m != 0) {
        blockScale(data, n, negate(e));
    }
    return e;
}

Word16 blockNormalize(Word16* data, int n, Word16 headroom, const frame::Kernels& kernels) noexcept
{
    const Word16 m = kernels.maxMagnitude(data, n);
    const Word16 e = normalizingExponent(m, headroom);
    if (m != 0) {
        kernels.blockScale(data, n, negate(e));
    }
    return e;
}

void blockScale(Word16* data, int n, Word16 s) noexcept
{
    if (s > 0) {
        const Word16 half = shl(1, sub(s, 1));
        for (int i = 0; i < n; ++i) {
            data[i] = shr(add(data[i], half), s);
        }
    } else if (s < 0) {
        const Word16 left = negate(s);
        for (int i = 0; i < n; ++i) {
            data[i] = shl(data[i], left);
        }
    }
}

void overlapAdd(Word16* tail, Word16* block, Word16* frame) noexcept
{
    // Synthesis positions 12..183 move down to 0..171 with the crossfade
    // ramps at both ends.
    constexpr int span = kFrameSamples + kCrossfadeLength;
    applyRamps(block, span, crossfadeRamp, kCrossfadeLength, kCrossfadeLength);
    for (int i = 0; i < kCrossfadeLength; ++i) {
        frame[i] = add(tail[i], block[i]);
    }
    for (int i = kCrossfadeLength; i < kFrameSamples; ++i) {
        frame[i] = block[i];
    }
    for (int i = 0; i < kCrossfadeLength; ++i) {
        tail[i] = block[kFrameSamples + i];
    }
}

namespace {

// Clears the memory on the first call.
void prime(Word16* memory, Word16& primed) noexcept
{
    if (primed == 0) {
        for (int i = 0; i < kFilterMemoryLength; ++i) {
            memory[i] = 0;
        }
        primed = 1;
    }
}

// The output filter of a primed memory.
bool filter(Word16* memory, Word16* frame) noexcept
{
    // Unfiltered input around the frame start: the previous frame's last 15
    // samples, then this frame's first 15.
    Word16 head[2 * kFilterMemoryLength];
    for (int i = 0; i < kFilterMemoryLength; ++i) {
        head[i] = memory[i];
        head[kFilterMemoryLength + i] = frame[i];
    }
    for (int i = 0; i < kFilterMemoryLength; ++i) {
        memory[i] = frame[kFrameSamples - kFilterMemoryLength + i];
    }

    // Q14 taps times Q15 samples: L_mac gives Q30, L_shl by 1 Q31, round
    // Q15. Working from the end keeps every frame[n - k] still unfiltered.
    for (int n = kFrameSamples - 1; n >= kFilterMemoryLength; --n) {
        Word32 acc = 0;
        for (int k = 0; k < kOutputTapCount; ++k) {
            acc = L_mac(acc, outputTaps[k], frame[n - k]);
        }
        frame[n] = round(L_shl(acc, 1));
    }
    // head[kFilterMemoryLength + j] is input sample j, for -15 <= j <= 14.
    for (int n = kFilterMemoryLength - 1; n >= 0; --n) {
        Word32 acc = 0;
        for (int k = 0; k < kOutputTapCount; ++k) {
            acc = L_mac(acc, outputTaps[k], head[kFilterMemoryLength + n - k]);
        }
        frame[n] = round(L_shl(acc, 1));
    }
    return true;
}

}  // namespace

void outputFilter(Word16* memory, Word16& primed, Word16* frame) noexcept
{
    prime(memory, primed);
    filter(memory, frame);
}

void outputFilter(Word16* memory, Word16& primed, Word16* frame, const frame::Kernels& kernels) noexcept
{
    prime(memory, primed);
    if (!kernels.outputFilter(memory, frame)) {
        filter(memory, frame);
    }
}

Word32 bandEnergySum(const Word16* spectrum, int firstBin, int lastBin) noexcept
{
    Word32 acc = 0;
    for (int k = firstBin; k <= lastBin; ++k) {
        // At k = 128 both terms are the Nyquist coefficient.
        acc = L_add(acc, L_mult(spectrum[k], spectrum[k]));
        acc = L_add(acc, L_mult(spectrum[kBlockSamples - k], spectrum[kBlockSamples - k]));
    }
    return acc;
}

namespace frame {

#if MORVOX_SIMD_X86
namespace avx2 {
extern const Kernels kKernels;
}
namespace avx512 {
extern const Kernels kKernels;
}
#endif

namespace scalar {

void scaleSpectrum(Word16* spectrum, Word16 g) noexcept
{
    for (int i = 0; i < kBlockSamples; ++i) {
        spectrum[i] = extract_h(L_mac(0x8000, spectrum[i], g));
    }
}

constexpr Kernels kKernels = {
    morvox::frameAnalysis, morvox::maxMagnitude, morvox::blockScale, morvox::overlapAdd, filter,
    scaleSpectrum,         morvox::bandEnergySum};

}  // namespace scalar

#if MORVOX_SIMD_X86
namespace sse2 {
// The window stages stay scalar: their 12- and 24-word ramps are laid out
// for 16-word vectors (frame_ops_avx2.cpp).
constexpr Kernels kKernels = {morvox::frameAnalysis,        maxMagnitudeWith<simd::Sse2>, blockScaleWith<simd::Sse2>,
                              morvox::overlapAdd,           outputFilterWith<simd::Sse2>, scaleSpectrumWith<simd::Sse2>,
                              bandEnergySumWith<simd::Sse2>};
}  // namespace sse2
#endif

const Kernels& kernelsFor(simd::Isa isa, bool vnni) noexcept
{
#if MORVOX_SIMD_X86
    static constexpr const Kernels* kTables[4] = {&scalar::kKernels, &sse2::kKernels, &avx2::kKernels,
                                                  &avx512::kKernels};
    // Without VNNI the AVX-512 level has no table here and takes AVX2's.
    static constexpr const Kernels* kTablesWithoutVnni[4] = {&scalar::kKernels, &sse2::kKernels, &avx2::kKernels,
                                                             nullptr};
#else
    static constexpr const Kernels* kTables[4] = {&scalar::kKernels, nullptr, nullptr, nullptr};
    static constexpr const Kernels* kTablesWithoutVnni[4] = {&scalar::kKernels, nullptr, nullptr, nullptr};
#endif
    return *simd::forLevel(isa, vnni ? kTables : kTablesWithoutVnni);
}

}  // namespace frame

}  // namespace morvox

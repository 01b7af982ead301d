// Frequency-domain dynamic range compressor on frames of 160 Q15 samples.
//
// Each frame, preceded by the previous frame's last 36 samples, is windowed,
// block-normalised and taken through a 256-point real FFT. The energy of one
// band (bins 1..128) or of five octave bands is measured, smoothed with a
// fast attack and a slow release, and turned by the static gain law into a
// Q12 gain word per band. The gains scale the spectrum; an inverse FFT,
// block rescaling, a 12-sample crossfade with the previous frame and a fixed
// 16-tap low-pass give the output frame, 24 samples behind the input.
//
// Scalings: samples Q15; band energies Word32 Q31 of full-scale power; gain
// words Q12 (4096 = unity, gain / 8 read as Q15); block exponents count
// left shifts. Every step goes through the saturating basic operators, so
// the output is bit exact.
#pragma once

#include "compressor/frame_ops.h"
#include "compressor/gain_law.h"
#include "fixedpoint/basic_op.h"
#include "fixedpoint/fft.h"

namespace morvox {

inline constexpr int kMaxBands = 5;

// Inclusive range of FFT bins: bin 0 is DC, 128 Nyquist, and bins 1..127 have
// their real part at element k and imaginary part at element 256 - k.
struct BandRange {
    fixedpoint::Word16 firstBin;
    fixedpoint::Word16 lastBin;
};

// L * g / 32768 for a Q31 value L and a Q15 fraction g, from two 16-bit
// partial products (high word, then the low 16 bits as a 15-bit value),
// each truncated towards minus infinity.
fixedpoint::Word32 scaleQ31(fixedpoint::Word32 L, fixedpoint::Word16 g) noexcept;

// Raw band energies of a half-complex spectrum[256]: for each of the first
// bandCount bands, the sum of L_mult(X, X) over both coefficients of its bins
// (the Nyquist coefficient counts twice), shifted right by 2*s + energyShift
// + 4 (left when negative, saturating). Bins must lie in 1..128.
void measureBandEnergies(const fixedpoint::Word16* spectrum, fixedpoint::Word16 s, fixedpoint::Word16 energyShift,
                         const BandRange* bands, fixedpoint::Word16 bandCount, fixedpoint::Word32* energies) noexcept;
// The same with the band sums of `kernels`.
void measureBandEnergies(const fixedpoint::Word16* spectrum, fixedpoint::Word16 s, fixedpoint::Word16 energyShift,
                         const BandRange* bands, fixedpoint::Word16 bandCount, fixedpoint::Word32* energies,
                         const frame::Kernels& kernels) noexcept;

// Moves each smoothed energy towards the new one, keeping 4433/32768 (0.135)
// of the difference when the energy rose or held (attack) and 31167/32768
// (0.951) when it fell (release).
void smoothBandEnergies(const fixedpoint::Word32* energies, fixedpoint::Word16 bandCount,
                        fixedpoint::Word32* smoothed) noexcept;

// Scales spectrum[256] in place by the Q12 gain words: DC by gains[0], the
// Nyquist coefficient once by gains[bandCount - 1], and both coefficients of
// every other bin of band b by gains[b]. x' = x * g / 32768 rounded, i.e.
// x times the gain / 8. Bins must lie in 1..128.
void applyBandGains(fixedpoint::Word16* spectrum, const BandRange* bands, fixedpoint::Word16 bandCount,
                    const fixedpoint::Word16* gains) noexcept;
// The same with the loops of `kernels` where one gain covers the whole
// spectrum.
void applyBandGains(fixedpoint::Word16* spectrum, const BandRange* bands, fixedpoint::Word16 bandCount,
                    const fixedpoint::Word16* gains, const frame::Kernels& kernels) noexcept;

class DrcEngine {
public:
    // Constants set, history, crossfade tail and smoothed energies cleared;
    // the output filter memory is cleared on the first frame. The loops of
    // the active instruction-set level (simd/isa.h) are chosen here, once.
    DrcEngine() noexcept;

    // Compresses frame[160] (Q15) in place. mode 2 selects the five-band
    // layout, any other value one band over bins 1..128. Called from the
    // host's audio thread once per frame; not for concurrent use.
    void processFrame(fixedpoint::Word16* frame, fixedpoint::Word16 mode) noexcept;

    // Smoothed energy of band 0..4 (Q31 of full-scale power).
    fixedpoint::Word32 smoothedEnergy(int band) const noexcept { return bandEnergy[band]; }
    // Bands in use after the last frame: 1 or 5.
    fixedpoint::Word16 activeBands() const noexcept { return bandCount; }
    // Bin range of band 0..4 as laid out by the last frame.
    BandRange band(int index) const noexcept { return bands[index]; }

private:
    void measureBands(const fixedpoint::Word16* spectrum, fixedpoint::Word16 s) noexcept;

    fixedpoint::Word16 filterMemory[kFilterMemoryLength];  // output filter input history
    fixedpoint::Word16 filterPrimed;
    fixedpoint::Word16 historyLength;  // 36
    fixedpoint::Word16 frameLength;    // 160
    // The window stages take these two lengths from their tables' sizes;
    // the fields record the engine's geometry.
    [[maybe_unused]] fixedpoint::Word16 overlapLength;  // 12
    [[maybe_unused]] fixedpoint::Word16 rampLength;     // 24
    fixedpoint::Word16 fftOrder;                        // 8
    fixedpoint::Word16 energyShift;                     // 10
    fixedpoint::Word16 fftSize;                         // 256
    BandRange bands[kMaxBands];
    fixedpoint::Word16 analysisHistory[kHistorySamples];
    fixedpoint::Word16 overlapTail[kCrossfadeLength];
    fixedpoint::Word32 bandEnergy[kMaxBands];
    CompressionCurve curveA[kMaxBands];
    CompressionCurve curveB[kMaxBands];
    // Curve pair of the band being evaluated; re-pointed every frame before
    // use, so a copied engine never reads through a stale pointer.
    const CompressionCurve* activeCurveA;
    const CompressionCurve* activeCurveB;
    fixedpoint::Word16 bandCount;
    fixedpoint::Word16 blendFactor;  // Q11, 2048 = curve B alone
    // The frame loops and the transforms' kernels of the level chosen at
    // construction.
    const frame::Kernels* frameKernels;
    const fixedpoint::Kernels* fftKernels;
};

}  // namespace morvox

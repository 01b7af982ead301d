// Frequency-domain dynamic range compressor; see drc_engine.h.
#include "compressor/drc_engine.h"

#include "simd/isa.h"

namespace morvox {

using namespace fixedpoint;

namespace {

constexpr int kNyquistBin = kBlockSamples / 2;

// One band over every bin but DC; the unused entries are empty (0, 0) and
// never visited because only the first bandCount entries are.
constexpr Word16 kOneBandCount = 1;
constexpr BandRange kOneBandLayout[kMaxBands] = {{1, 128}, {0, 0}, {0, 0}, {0, 0}, {0, 0}};

// Five bands: bins 1..8 (0..500 Hz at a 16 kHz internal rate), then about
// one octave each up to the Nyquist bin.
constexpr Word16 kFiveBandCount = 5;
constexpr BandRange kFiveBandLayout[kMaxBands] = {{1, 8}, {9, 16}, {17, 32}, {33, 64}, {65, 128}};
constexpr Word16 kFiveBandMode = 2;

// Smoothing coefficients, Q15 share of the old-minus-new difference kept per
// frame: 4433/32768 = 0.135 when the energy rises (a time constant of about
// half a frame), 31167/32768 = 0.951 when it falls (about 20 frames).
constexpr Word16 kAttackKeep = 4433;
constexpr Word16 kReleaseKeep = 31167;

// The gain words are the gain / 8 (Q12 read as Q15); the block exponent
// takes the 3 octaves back.
constexpr Word16 kGainShift = kGainShiftQ12;

// measureBandEnergies with the band sums of `bandSum` (bandEnergySum or a
// level's loop for it).
void measure(const Word16* spectrum, Word16 s, Word16 energyShift, const BandRange* bands, Word16 bandCount,
             Word32* energies, Word32 (*bandSum)(const Word16*, int, int) noexcept) noexcept
{
    // The block was scaled by 2^e1 with s = e1 - 7: a shift of 2*s + 14 =
    // 2*e1 takes the squared normalisation back out (negative: saturating
    // left shift).
    const Word16 shift = add(shl(s, 1), add(energyShift, 4));
    for (int b = 0; b < bandCount; ++b) {
        energies[b] = L_shr(bandSum(spectrum, bands[b].firstBin, bands[b].lastBin), shift);
    }
}

}  // namespace

Word32 scaleQ31(Word32 L, Word16 g) noexcept
{
    const Word16 hi = extract_h(L);
    // Low 16 bits as a non-negative 15-bit value (their top 15 bits).
    const auto lo = static_cast<Word16>(shr(extract_l(L), 1) & 0x7FFF);
    return L_add(L_mult(g, hi), L_shr(L_mult(g, lo), 15));
}

void measureBandEnergies(const Word16* spectrum, Word16 s, Word16 energyShift, const BandRange* bands, Word16 bandCount,
                         Word32* energies) noexcept
{
    measure(spectrum, s, energyShift, bands, bandCount, energies, bandEnergySum);
}

void measureBandEnergies(const Word16* spectrum, Word16 s, Word16 energyShift, const BandRange* bands, Word16 bandCount,
                         Word32* energies, const frame::Kernels& kernels) noexcept
{
    measure(spectrum, s, energyShift, bands, bandCount, energies, kernels.bandEnergySum);
}

void smoothBandEnergies(const Word32* energies, Word16 bandCount, Word32* smoothed) noexcept
{
    for (int b = 0; b < bandCount; ++b) {
        const Word32 d = L_sub(smoothed[b], energies[b]);
        const Word16 keep = d > 0 ? kReleaseKeep : kAttackKeep;
        smoothed[b] = L_add(energies[b], scaleQ31(d, keep));
    }
}

void applyBandGains(Word16* spectrum, const BandRange* bands, Word16 bandCount, const Word16* gains) noexcept
{
    // x * g / 32768 rounded half up.
    const auto scaled = [](Word16 x, Word16 g) noexcept { return extract_h(L_mac(0x8000, x, g)); };
    spectrum[0] = scaled(spectrum[0], gains[0]);
    spectrum[kNyquistBin] = scaled(spectrum[kNyquistBin], gains[bandCount - 1]);
    for (int b = 0; b < bandCount; ++b) {
        for (int k = bands[b].firstBin; k <= bands[b].lastBin; ++k) {
            if (k == kNyquistBin) {
                continue;  // real-only, scaled once above
            }
            spectrum[k] = scaled(spectrum[k], gains[b]);
            spectrum[kBlockSamples - k] = scaled(spectrum[kBlockSamples - k], gains[b]);
        }
    }
}

void applyBandGains(Word16* spectrum, const BandRange* bands, Word16 bandCount, const Word16* gains,
                    const frame::Kernels& kernels) noexcept
{
    if (bandCount == 1 && bands[0].firstBin == 1 && bands[0].lastBin == kNyquistBin && gains[0] != MIN_16) {
        // One band over bins 1..128: DC, Nyquist and both coefficients of
        // every bin take gains[0], so the whole block is scaled alike.
        kernels.scaleSpectrum(spectrum, gains[0]);
        return;
    }
    applyBandGains(spectrum, bands, bandCount, gains);
}

DrcEngine::DrcEngine() noexcept
    : filterMemory{}, filterPrimed(0), historyLength(kHistorySamples), frameLength(kFrameSamples),
      overlapLength(kCrossfadeLength), rampLength(kAnalysisRampLength), fftOrder(8), energyShift(10),
      fftSize(kBlockSamples), bands{}, analysisHistory{}, overlapTail{}, bandEnergy{}, curveA{}, curveB{},
      activeCurveA(&curveA[0]), activeCurveB(&curveB[0]), bandCount(kOneBandCount), blendFactor(kCurveBOnly),
      frameKernels(&frame::kernelsFor(simd::activeIsa(), simd::vnniActive())),
      fftKernels(&fixedpoint::kernelsFor(simd::activeIsa(), simd::vnniActive()))
{
    for (int b = 0; b < kMaxBands; ++b) {
        bands[b] = kOneBandLayout[b];
    }
}

void DrcEngine::measureBands(const Word16* spectrum, Word16 s) noexcept
{
    Word32 energies[kMaxBands];
    measureBandEnergies(spectrum, s, energyShift, bands, bandCount, energies, *frameKernels);
    smoothBandEnergies(energies, bandCount, bandEnergy);
}

void DrcEngine::processFrame(Word16* frame, Word16 mode) noexcept
{
    // Band layout and curves are rewritten every frame; they carry nothing.
    const BandRange* layout = kOneBandLayout;
    bandCount = kOneBandCount;
    if (mode == kFiveBandMode) {
        layout = kFiveBandLayout;
        bandCount = kFiveBandCount;
    }
    for (int b = 0; b < kMaxBands; ++b) {
        bands[b] = layout[b];
        curveA[b] = kBuiltInCurveA;
        curveB[b] = kBuiltInCurveB;
    }
    activeCurveA = &curveA[0];
    activeCurveB = &curveB[0];

    alignas(32) Word16 work[kBlockSamples];     // analysis block, spectrum, synthesised block
    alignas(32) Word16 scratch[kBlockSamples];  // the transforms' work area
    Word16 gains[kMaxBands] = {};               // Q12

    // Windowed block scaled by 2^e1 to a peak in [8192, 16384).
    frameAnalysis(work, frame, analysisHistory, *frameKernels);
    const Word16 e1 = blockNormalize(work, add(historyLength, frameLength), 1, *frameKernels);

    // Spectrum = DFT / 128, energies measured and smoothed.
    realFftForward(work, scratch, fftSize, *fftKernels);
    measureBands(work, add(sub(e1, fftOrder), 1));

    for (int b = 0; b < bandCount; ++b) {
        activeCurveA = &curveA[b];
        activeCurveB = &curveB[b];
        gains[b] = curveGain(bandEnergy[b], *activeCurveA, *activeCurveB, blendFactor, kGainShift);
    }
    applyBandGains(work, bands, bandCount, gains, *frameKernels);

    // Renormalise the scaled spectrum, then double it so its peak lies in
    // [16384, 32768) for the inverse transform. Overall exponent bookkeeping:
    // 2^e1 * 2^-7 (both transforms) * gain/8 * 2^e2 * 2 * 2^-(e1 + e2 - 9)
    // = gain.
    const Word16 e2 = blockNormalize(work, fftSize, 1, *frameKernels);
    const Word16 e = add(sub(e1, kGainShift), e2);
    blockScale(work, fftSize, -1, *frameKernels);
    realFftInverse(work, scratch, fftSize, *fftKernels);
    blockScale(work, fftSize, add(sub(e, fftOrder), 2), *frameKernels);

    overlapAdd(overlapTail, work, frame, *frameKernels);
    outputFilter(filterMemory, filterPrimed, frame, *frameKernels);
}

}  // namespace morvox

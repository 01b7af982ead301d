// Time-domain stages of the compressor frame engine: the windowed analysis
// block, block-floating-point scaling around the transforms, the synthesis
// crossfade / overlap-add and the 16-tap output filter.
//
// Frame geometry (one frame = 160 Q15 samples):
//   analysis block  positions 0..35 hold the previous frame's last 36
//                   samples, 36..195 the new frame, 196..255 zeros; the
//                   window rises over 0..23 and falls over 172..195.
//   synthesis       only positions 12..183 reach the output: 12..23 are faded
//                   in and 172..183 faded out over 12 samples, overlapping
//                   with the neighbouring frame; 24..171 pass at unity.
//   lag             output position 12 is input position 0 of the analysis
//                   block, i.e. 36 - 12 = 24 samples behind the frame start.
//
// The functions keep no state: the engine passes in its history, tail and
// filter memory. All arithmetic goes through the saturating basic operators.
// Sizes are the callers' matter and are not checked.
//
// Each stage has two forms: the plain one, the scalar code and the
// reference, and one that takes the loops of an instruction-set level
// (struct frame::Kernels), which give exactly the plain form's words. The
// engine picks its level's table once, at construction (frame::kernelsFor).
#pragma once

#include "fixedpoint/basic_op.h"
#include "simd/isa.h"

namespace morvox {

inline constexpr int kFrameSamples = 160;       // samples per frame
inline constexpr int kHistorySamples = 36;      // previous-frame samples in each block
inline constexpr int kBlockSamples = 256;       // transform size
inline constexpr int kAnalysisRampLength = 24;  // each ramp of the analysis window
inline constexpr int kCrossfadeLength = 12;     // synthesis crossfade between frames
inline constexpr int kOutputTapCount = 16;
inline constexpr int kFilterMemoryLength = kOutputTapCount - 1;

// Rising ramp of the analysis window, Q15: entry k-1 = round(32768 * k/25),
// k = 1..24, so the ramp stops one step short of unity at both ends.
inline constexpr fixedpoint::Word16 analysisRamp[kAnalysisRampLength] = {
    1311,  2621,  3932,  5243,  6554,  7864,  9175,  10486, 11796, 13107, 14418, 15729,
    17039, 18350, 19661, 20972, 22282, 23593, 24904, 26214, 27525, 28836, 30147, 31457,
};

// Rising ramp of the synthesis crossfade, Q15. Entries 1..11 are
// round(32768 * 25(i+1) / (13 (13+i))): with the analysis ramp they make the
// weights of the two frames sharing a sample add to 1 within 2e-5. Entry 0
// is 4653 rather than the rule's 4847, which leaves the first and last
// crossfade samples at a summed weight of 0.9969 (-0.027 dB).
inline constexpr fixedpoint::Word16 crossfadeRamp[kCrossfadeLength] = {
    4653, 9002, 12603, 15754, 18534, 21005, 23216, 25206, 27007, 28643, 30138, 31508,
};

// Output filter, Q14, first tap applied to the newest sample. A low-pass:
// within +-0.51 dB of unity up to 0.38 fs (the taps sum to 15454, 0.943 or
// -0.51 dB at DC), -3 dB near 0.405 fs, at least 11 dB down from 0.425 fs to
// fs/2 (38 dB at fs/2). Its group delay at low frequencies is under one
// sample (about 0.7 sample early), so the compressor's lag stays 24 samples.
inline constexpr fixedpoint::Word16 outputTaps[kOutputTapCount] = {
    11752, 7398, -4005, 1272, 557, -1440, 1516, -1048, 337, 345, -815, 1002, -940, 743, -572, -648,
};

// block[256] <- history[36], frame[160], 60 zeros; history <- frame[124..159];
// then the analysis window over block[0..195].
void frameAnalysis(fixedpoint::Word16* block, const fixedpoint::Word16* frame, fixedpoint::Word16* history) noexcept;

// buffer[0..n-1] <- buffer[offset..offset+n-1] with ramp (r entries) rising
// over the first r samples and reversed over the last r. Works in place:
// every source is read before it is overwritten.
void applyRamps(fixedpoint::Word16* buffer, int n, const fixedpoint::Word16* ramp, int r, int offset) noexcept;

// Largest magnitude of data[0..n-1]; -32768 counts as 32767; 0 for n < 1.
fixedpoint::Word16 maxMagnitude(const fixedpoint::Word16* data, int n) noexcept;

// Shifts data so that its largest magnitude lies in [16384, 32768) / 2^headroom
// and returns the number of left shifts applied (negative: rounded right
// shift). An all-zero block is left alone and gives 15.
fixedpoint::Word16 blockNormalize(fixedpoint::Word16* data, int n, fixedpoint::Word16 headroom) noexcept;

// s > 0: right shift by s rounded half up (the rounding term saturates at
// 32767 for s >= 16); s < 0: saturating left shift by -s; s = 0: nothing.
void blockScale(fixedpoint::Word16* data, int n, fixedpoint::Word16 s) noexcept;

// Crossfades the synthesised block[256] (block[12..183] with the ramps) with
// the previous tail into frame[0..159] and stores the new tail[12].
// block[0..171] is overwritten in the process.
void overlapAdd(fixedpoint::Word16* tail, fixedpoint::Word16* block, fixedpoint::Word16* frame) noexcept;

// Filters frame[0..159] in place with outputTaps; memory[15] holds the
// previous frame's last 15 input samples. While primed is 0 the memory is
// first cleared and primed set to 1.
void outputFilter(fixedpoint::Word16* memory, fixedpoint::Word16& primed, fixedpoint::Word16* frame) noexcept;

// The sum of L_mult(x, x) over both coefficients of bins firstBin..lastBin
// of a half-complex spectrum[256] (elements firstBin..lastBin and
// 256 - lastBin .. 256 - firstBin, the Nyquist element 128 in both),
// accumulated from 0 with L_add. Bins lie in 1..128.
fixedpoint::Word32 bandEnergySum(const fixedpoint::Word16* spectrum, int firstBin, int lastBin) noexcept;

namespace frame {

// The block loops of one instruction-set level, each with the contract of
// the stage it is named for (the plain function above) unless said.
struct Kernels {
    void (*frameAnalysis)(fixedpoint::Word16* block, const fixedpoint::Word16* frame,
                          fixedpoint::Word16* history) noexcept;
    fixedpoint::Word16 (*maxMagnitude)(const fixedpoint::Word16* data, int n) noexcept;
    void (*blockScale)(fixedpoint::Word16* data, int n, fixedpoint::Word16 s) noexcept;
    void (*overlapAdd)(fixedpoint::Word16* tail, fixedpoint::Word16* block, fixedpoint::Word16* frame) noexcept;
    // The output filter of a primed memory. May decline a frame with a
    // sample (of memory or frame) too loud for the level's sums: it then
    // returns false with nothing changed, and the caller runs the plain
    // filter.
    bool (*outputFilter)(fixedpoint::Word16* memory, fixedpoint::Word16* frame) noexcept;
    // spectrum[0..255] scaled by the gain word g, g != -32768: each x to
    // extract_h(L_mac(0x8000, x, g)).
    void (*scaleSpectrum)(fixedpoint::Word16* spectrum, fixedpoint::Word16 g) noexcept;
    fixedpoint::Word32 (*bandEnergySum)(const fixedpoint::Word16* spectrum, int firstBin, int lastBin) noexcept;
};

// The loops of `isa` (the nearest lower level this library has). The
// AVX-512 loops also need AVX-512 VNNI: with `vnni` false that level takes
// the AVX2 loops. Pass simd::activeIsa() and simd::vnniActive().
const Kernels& kernelsFor(simd::Isa isa, bool vnni) noexcept;

}  // namespace frame

// The stages with the loops of `kernels`.
inline void frameAnalysis(fixedpoint::Word16* block, const fixedpoint::Word16* frame, fixedpoint::Word16* history,
                          const frame::Kernels& kernels) noexcept
{
    kernels.frameAnalysis(block, frame, history);
}
inline void blockScale(fixedpoint::Word16* data, int n, fixedpoint::Word16 s, const frame::Kernels& kernels) noexcept
{
    kernels.blockScale(data, n, s);
}
inline void overlapAdd(fixedpoint::Word16* tail, fixedpoint::Word16* block, fixedpoint::Word16* frame,
                       const frame::Kernels& kernels) noexcept
{
    kernels.overlapAdd(tail, block, frame);
}
fixedpoint::Word16 blockNormalize(fixedpoint::Word16* data, int n, fixedpoint::Word16 headroom,
                                  const frame::Kernels& kernels) noexcept;
void outputFilter(fixedpoint::Word16* memory, fixedpoint::Word16& primed, fixedpoint::Word16* frame,
                  const frame::Kernels& kernels) noexcept;

}  // namespace morvox

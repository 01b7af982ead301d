// Polyphase rate converter.
//
// Changes the rate of a float stream by L/M: conceptually every input sample
// is multiplied by L and followed by L - 1 zeros (zero stuffing), the stuffed
// stream is filtered by one fixed 144-tap linear-phase low-pass, and every
// M-th filtered sample is kept. Computed in polyphase form: only non-zero
// stuffed samples are multiplied and only kept outputs are computed.
//
// The plug-in uses L/M = 4/11 from the host rate down to the internal rate
// and 11/4 back up. Both directions stuff to 4 times the host rate (the
// intermediate rate), so one tap table serves both.
//
// Positions below are in intermediate-rate samples. One call works on a
// timeline of 144 + L*n positions: 0..143 are the last 144 stuffed samples of
// the previous call (the history), position 144 + L*m holds L*in[m], every
// other position is 0. The phase carries the next output instant from call
// to call, so a stream cut into blocks of any lengths gives the one-block
// result (exactly down; up to the float rounding of the stored L*in[m] up).
//
// Arithmetic: each output accumulates in a float, one term per step, taps in
// ascending order (tap 0 meets the newest sample); each step adds the exact
// double product to the float sum in double and rounds the result to float.
// Outputs are computed several at a time in SIMD lanes when the processor
// allows (polyphase.h), each lane with exactly this per-term rounding,
// so every level gives the same bits as the scalar loop.
// Real-time safety: taps, history and the SIMD work area are fixed arrays
// inside the object; conversion calls allocate nothing, take no lock and
// cannot fail.
#pragma once

#include <cstdint>

#include "resample/polyphase.h"
#include "simd/isa.h"

namespace morvox {

class RateConverter {
public:
    static constexpr int kTapCount = 144;
    // Capacity of the tap and history arrays; only the first 144 entries
    // are used.
    static constexpr int kArrayLength = 278;

    // Zero history, phase 0, L = 4, M = 11, taps loaded.
    RateConverter() noexcept;

    // Each converts the block in[0..n-1] and writes the outputs to `out`
    // (which must not overlap `in` and must have room for ceil(L*n/M)
    // floats), stores their number in *count and returns it. n must be
    // >= 0. An instance serves one direction for its life; audio thread.
    int convertDown(const float* in, int n, float* out, int* count) noexcept;  // L 4, M 11
    int convertUp(const float* in, int n, float* out, int* count) noexcept;    // L 11, M 4

    // convertDown or convertUp in two halves, for a caller that runs other
    // work inside the lane kernel (polyphase_kernel.h, side work):
    //   beginDownLanes / beginUpLanes(in, n, out, &job)  prepare the call
    //       and return the level whose kernel must run `job` (job.count
    //       outputs into out, reading in[0..n-1]), or Scalar when the lanes
    //       are not used: then nothing is converted yet;
    //   finishLanes(out, &count)  once the kernel has run: computes what the
    //       lanes did not, keeps the history, stores the number of outputs
    //       in *count and returns it.
    // Together they give convertDown's or convertUp's outputs exactly.
    simd::Isa beginDownLanes(const float* in, int n, float* out, polyphase::Job* job) noexcept;
    simd::Isa beginUpLanes(const float* in, int n, float* out, polyphase::Job* job) noexcept;
    int finishLanes(float* out, int* count) noexcept;
    // Runs the plain lane kernel of `isa` (not Scalar) on the job of the
    // call begun, for a caller with nothing to run alongside after all.
    void runLanes(simd::Isa isa, const polyphase::Job& job) const noexcept;

    // Between calls: distance from the end of the last call's timeline to
    // the next output instant, 0..M-1.
    int currentPhase() const noexcept { return phase; }
    const float* tapTable() const noexcept { return taps; }
    // Entries 0..143: the last 144 stuffed samples, oldest first.
    const float* history() const noexcept { return stuffedHistory; }

private:
    // convertDown or convertUp with the factors set.
    int convert(const float* in, int n, float* out, int* count) noexcept;
    // Number of positions in the current call's timeline: L*n + 144.
    int timelineLength() const noexcept;
    // beginDownLanes and beginUpLanes for L/M.
    simd::Isa beginLanes(int L, int M, const float* in, int n, float* out, polyphase::Job* job) noexcept;
    // Starts a call on in[0..n-1]: returns the number of outputs it gives.
    int beginCall(const float* in, int n) noexcept;
    // The level and the job for computing the call's `total` outputs in
    // SIMD lanes; Scalar when the scalar loop should (no SIMD level, or too
    // few outputs to fill the lanes).
    simd::Isa laneJob(int total, float* out, polyphase::Job* job) noexcept;
    // Ends the call with the first `done` outputs computed: the scalar
    // loop for the rest, then the history and the phase. Returns the count.
    int finishCall(float* out, int done) noexcept;

    std::int32_t phase;
    std::int32_t tapCount;
    std::int32_t upFactor;    // L
    std::int32_t downFactor;  // M
    const float* input;       // the current call's block, valid during the call
    std::int32_t inputCount;
    std::int32_t laneOutputs;  // outputs the lanes compute in a begin...Lanes call
    float taps[kArrayLength];
    float stuffedHistory[kArrayLength];

    // The lane kernels of each level up to the processor's, indexed by
    // simd::Isa (null above it and at the scalar level), chosen at
    // construction.
    const polyphase::Kernels* lanes[4];
    // Work state of the SIMD kernels (polyphase.h): the step tables
    // of both directions, built at construction, and the window, which
    // each call overwrites.
    polyphase::StepTables<4> stepsDown;
    polyphase::StepTables<11> stepsUp;
    double laneWindow[polyphase::kWindowLength];
};

}  // namespace morvox

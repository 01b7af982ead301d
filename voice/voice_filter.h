// Voice colouring filter.
//
// Gives the processed voice its character: three fixed recursive filters
// (orders 10, 8 and 7, the voices Vexor, Almis and Tikku) and a pass-through
// for every other voice type. It runs at the internal rate (4/11 of the host
// rate) on blocks of 16-bit Q15 samples, in place, after the compressor and
// before the program's output gain. The samples are treated as plain
// integers, so the Q15 scale passes through unchanged.
//
// Arithmetic is 32-bit float in direct form I, in one fixed order
// (feed-forward terms first, then feedback terms, each in ascending delay),
// every product and every sum rounded to float, so results are bit-exact on
// any IEEE machine compiled without FMA contraction. The output history keeps
// the unrounded float results; only the samples written back are rounded.
//
// Real-time safety: all state, the work arrays included, lives in fixed
// arrays inside the object; filterBlock allocates nothing, takes no lock and
// cannot fail.
#pragma once

#include <cstdint>

#include "voice/voice_ops.h"

namespace morvox {

/// One piece of the recursion, a sample at a time (VoiceFilter::recursion):
/// y[j] = ff[j] - a[1] y[j-1] - a[2] y[j-2] - ... - a[N-1] y[j-N+1], the
/// feed-forward sum ff[j] computed beforehand, every product and every
/// difference rounded to float, in that order. Inline, so that a caller's
/// loop can interleave it with independent work: the chain of N - 1
/// dependent subtractions per sample leaves most of the processor idle.
template <int N>
struct VoiceRecursion {
    float a[N];       // a[0..N-1]; a[0] is not read. A copy: registers
    const float* ff;  // the piece's feed-forward sums
    float* y;         // N history outputs, then the piece's outputs
    float previous;   // y of the last sample, kept out of memory
    int j;            // next sample of the piece

    /// Computes the next sample's unrounded output.
    float next() noexcept
    {
        float acc = ff[j] - a[1] * previous;
        // Fully unrolled, also inside a caller's larger loop: a loop here
        // keeps the processor from running the caller's work alongside.
#if defined(__clang__)
#pragma unroll
#elif defined(__GNUC__)
#pragma GCC unroll 16
#endif
        for (int i = 2; i < N; ++i)
            acc = acc - a[i] * y[N + j - i];
        y[N + j] = acc;
        previous = acc;
        ++j;
        return acc;
    }
};

class VoiceFilter {
public:
    // Capacity of the coefficient and history arrays (the longest set has 11
    // coefficients).
    static constexpr int kMaxLength = 20;
    // The longest history of the three voices: Vexor's 11 coefficients.
    static constexpr int kMaxHistory = 11;
    // Length of the work arrays: n history entries followed by the block, so
    // one piece of a block holds at most kWorkLength - n samples.
    static constexpr int kWorkLength = 1000;

    // Zeroes both histories and loads the pass-through set, so a filter used
    // before its first setType passes blocks through unchanged.
    VoiceFilter() noexcept;

    // Clears both histories and loads the coefficient set of `type`: 1 Vexor,
    // 2 Almis, 3 Tikku; every other value passes the signal through.
    // Called on program changes; must not run concurrently with filterBlock.
    void setType(int type) noexcept;

    // Filters `count` Q15 samples in place (audio thread). Any count is
    // accepted: a block longer than the work arrays is filtered in
    // consecutive pieces with exactly the one-block result; a negative count
    // is treated as 0. Results beyond -32768..32767 saturate.
    void filterBlock(std::int16_t* samples, int count) noexcept;

    // Rounds a filter result to a sample: nearest integer, halves away from
    // zero (the 0.5 is added in double, exactly), saturated to 16 bits.
    // NaN gives 0.
    static std::int16_t roundToSample(float value) noexcept;

    // History length n of the current set: 11, 9, 8 or 1.
    int historyLength() const noexcept;
    const float* numeratorCoefficients() const noexcept { return numerator; }
    const float* denominatorCoefficients() const noexcept { return denominator; }
    int numeratorCount() const noexcept { return numeratorLength; }
    int denominatorCount() const noexcept { return denominatorLength; }

    // Running a piece a sample at a time, for the three voices (history
    // length 8, 9 or 11), in three steps:
    //   beginPiece(samples, count)   loads the histories and computes the
    //                                feed-forward sums (count <= kWorkLength - n);
    //   recursion<N>()               N = historyLength(); call next() on it
    //                                at most count times, in order;
    //   endPiece(samples, done)      with done the number of next() calls:
    //                                keeps the last N inputs and outputs.
    // runPiece(samples, count) does all three. The piece's outputs are then
    // at pieceOutputs(), unrounded: roundSamples gives the samples that
    // filterBlock would have written. Same bits as filterBlock.
    void beginPiece(const std::int16_t* samples, int count) noexcept;
    template <int N>
    VoiceRecursion<N> recursion() noexcept
    {
        VoiceRecursion<N> steps{{}, feedForwardWork, outputWork, outputWork[N - 1], 0};
        for (int i = 0; i < N; ++i)
            steps.a[i] = denominator[i];
        return steps;
    }
    void endPiece(const std::int16_t* samples, int count) noexcept;
    void runPiece(const std::int16_t* samples, int count) noexcept;
    const float* pieceOutputs() const noexcept { return outputWork + historyLength(); }

    // out[i] = roundToSample(y[i]) for i < count.
    void roundSamples(const float* y, int count, std::int16_t* out) const noexcept;

    // Both histories: the last n inputs and the last n unrounded outputs,
    // oldest first (n = historyLength()). For a caller that runs the filter
    // ahead on samples it may have to take back.
    void saveHistory(std::int16_t* inputs, float* outputs) const noexcept;
    void restoreHistory(const std::int16_t* inputs, const float* outputs) noexcept;

private:
    // Filters one piece of at most kWorkLength - n samples, with the
    // kernel for the current set's length.
    void filterPiece(std::int16_t* samples, int count) noexcept;
    void passPiece(std::int16_t* samples, int count) noexcept;
    template <int N>
    void runPieceFixed(const std::int16_t* samples, int count) noexcept;

    float outputHistory[kMaxLength];        // last n unrounded outputs, oldest first
    std::int16_t inputHistory[kMaxLength];  // last n inputs, oldest first
    float denominator[kMaxLength];          // a[0..na-1]; a[0] = 1 is not read
    float numerator[kMaxLength];            // b[0..nb-1]
    std::int32_t denominatorLength;         // na
    std::int32_t numeratorLength;           // nb
    float outputWork[kWorkLength];          // n history outputs, then the piece's outputs
    float inputFloatWork[kWorkLength];      // n history inputs, then the piece's, as floats
    float feedForwardWork[kWorkLength];     // the piece's feed-forward sums
    const voice::Kernels* kernels_;         // the loops of the level chosen at construction
};

}  // namespace morvox

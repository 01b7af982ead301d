// SIMD evaluation of the rate converter's outputs (internal to resample/
// and to the engine, which runs the voice inside the same lanes).
//
// The scalar converter computes each output as its own chain of roundings:
// acc = float(double(acc) + double(h[k]) * sample), k ascending. That chain
// cannot be split or reordered, but different outputs are independent, so
// the kernels put one output in each SIMD lane and step all lanes through
// their own chains together, each lane doing exactly the scalar operations:
// a double product (exact), a double add, a rounding to float (cvtpd2ps)
// and the widening back (exact). No FMA, no reassociation: the bits are the
// scalar path's.
//
// Which outputs share a vector: outputs q, q + L, q + 2L, ... have the same
// tap phase k0 (L consecutive outputs step through all L phases since M and
// L are coprime), so a vector of them uses one tap per step (a broadcast),
// and lane l reads the sample M input positions after lane l - 1. The
// stuffed samples are therefore laid out transposed by M (row d mod M,
// column d div M), where those lanes are adjacent and one vector load
// fetches them. L such vectors (one per phase) cover L*W consecutive
// outputs; the kernels run G sets of them side by side so that enough
// independent rounding chains are in flight to hide their latency.
#pragma once

#include "simd/isa.h"

namespace morvox::polyphase {

inline constexpr int kTapCount = 144;
/// Samples the transposed window holds per chunk of outputs.
inline constexpr int kWindowSamples = 1024;
/// Window storage: M rows of ceil(kWindowSamples / M) columns, M = 11 or 4.
inline constexpr int kWindowColumnsDown = (kWindowSamples + 10) / 11;  // 94
inline constexpr int kWindowColumnsUp = kWindowSamples / 4;            // 256
inline constexpr int kWindowLength = 11 * kWindowColumnsDown;          // >= 4 * 256

/// Longest tap phase: 36 taps for L = 4, 14 for L = 11.
constexpr int maxTerms(int L)
{
    return (kTapCount + L - 1) / L;
}

/// A tap and the window offset of the sample it meets, for one phase class
/// of a chunk at one step (polyphase_kernel.h).
struct Step {
    double tap;
    long long offset;
};

/// A chunk's steps depend only on where its first output falls among the
/// L phases of the stuffed stream, r = (phase + first output * M) mod L:
/// for each r, entry i * L + c is phase class c's tap and window offset at
/// step i, and terms[c] the class's number of taps. Built once, by the
/// converter's constructor (fillStepTables).
template <int L>
struct StepTables {
    Step steps[L][L * maxTerms(L)];
    int terms[L][L];
};

/// The tables for L / M with the window's `columns`, for h[0..143].
template <int L, int M>
void fillStepTables(const float* h, int columns, StepTables<L>& tables) noexcept
{
    constexpr int kMaxTerms = maxTerms(L);
    const auto at = [columns](int d) { return (d % M) * columns + d / M; };
    for (int r = 0; r < L; ++r) {
        // The chunk's window starts kMaxTerms - 1 samples before the newest
        // sample of its first output: d counts from there.
        for (int c = 0; c < L; ++c) {
            const int offset = r + c * M;
            const int k0 = offset % L;
            const int d = offset / L + kMaxTerms - 1;
            for (int i = 0; i < kMaxTerms; ++i) {
                const int k = k0 + L * i;
                tables.steps[r][i * L + c] = Step{k < kTapCount ? static_cast<double>(h[k]) : 0.0, at(d - i)};
            }
            tables.terms[r][c] = (kTapCount - k0 + L - 1) / L;
        }
    }
}

/// Everything one conversion call's kernel needs, in plain arrays.
struct Job {
    const float* input;  // this call's block, in[0..inputCount-1]
    int inputCount;
    const float* history;  // stuffedHistory[0..143] before the call
    int phase;             // phase before the call
    int count;             // outputs to compute, out[0..count-1]
    float* out;
    const Step* steps;  // StepTables<L>::steps, [r][i * L + c]
    const int* terms;   // StepTables<L>::terms, [r][c]
    double* window;     // kWindowLength doubles
};

/// The lane kernels of one level: down (L 4, M 11) and up (L 11, M 4), and
/// how many outputs one pass of each computes.
struct Kernels {
    void (*down)(const Job& job) noexcept;
    void (*up)(const Job& job) noexcept;
    int downPerPass;
    int upPerPass;
};

/// The kernels of `isa`; null at the scalar level, which has no lanes.
const Kernels* kernelsFor(simd::Isa isa) noexcept;

}  // namespace morvox::polyphase

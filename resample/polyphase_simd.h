// SIMD evaluation of the rate converter's outputs (internal to resample/).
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

namespace morvox::polyphase {

inline constexpr int kTapCount = 144;
/// Samples the transposed window holds per chunk of outputs.
inline constexpr int kWindowSamples = 1024;
/// Window storage: M rows of ceil(kWindowSamples / M) columns, M = 11 or 4.
inline constexpr int kWindowColumnsDown = (kWindowSamples + 10) / 11;  // 94
inline constexpr int kWindowColumnsUp = kWindowSamples / 4;            // 256
inline constexpr int kWindowLength = 11 * kWindowColumnsDown;          // >= 4 * 256

/// Longest tap phase: 36 taps for L = 4, 14 for L = 11.
constexpr int maxTerms(int L) { return (kTapCount + L - 1) / L; }

/// A tap and the window offset of the sample it meets, for one phase class
/// of a chunk at one step (polyphase_kernel.h).
struct Step {
    double tap;
    long long offset;
};
/// Entries of the chunk's step table: L classes times maxTerms(L) steps.
inline constexpr int kStepTableLength = 11 * 14;  // >= 4 * 36

/// Everything one conversion call's kernel needs, in plain arrays.
struct Job {
    const float* input;       // this call's block, in[0..inputCount-1]
    int inputCount;
    const float* history;     // stuffedHistory[0..143] before the call
    int phase;                // phase before the call
    int count;                // outputs to compute, out[0..count-1]
    float* out;
    const double* phaseTaps;  // [k0][i] = h[k0 + L*i], row length maxTerms(L)
    const int* stepOffsets;   // [r][i]: window offset of d - i from d, d mod M = r
    double* window;           // kWindowLength doubles
    Step* steps;              // kStepTableLength entries, rebuilt per chunk
};

// Down (L 4, M 11) and up (L 11, M 4) kernels per instruction set.
void convertDownSse2(const Job& job) noexcept;
void convertUpSse2(const Job& job) noexcept;
void convertDownAvx2(const Job& job) noexcept;
void convertUpAvx2(const Job& job) noexcept;
void convertDownAvx512(const Job& job) noexcept;
void convertUpAvx512(const Job& job) noexcept;

}  // namespace morvox::polyphase

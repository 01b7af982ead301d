// The lane-parallel polyphase kernel, written once over a vector set
// (simd/vectors.h) and compiled once per instruction set (polyphase.cpp
// for SSE2, polyphase_avx2.cpp, polyphase_avx512.cpp, each built for its
// own set). Everything here has internal linkage, and it calls no library
// function, so no out-of-line copy compiled for a wider set can be shared
// with code that runs on a narrower one. See polyphase.h for the layout.
#pragma once

#include "resample/polyphase.h"
#include "simd/vectors.h"

// Full unrolling of the loops over vectors keeps every accumulator in a
// register.
#if defined(__clang__)
#define MORVOX_UNROLL _Pragma("unroll")
#elif defined(__GNUC__)
#define MORVOX_UNROLL _Pragma("GCC unroll 16")
#else
#define MORVOX_UNROLL
#endif

namespace morvox::polyphase {
namespace {

// Work for the kernel to run alongside its lanes, which touches none of
// the kernel's data: side() is called kSideSteps times at each step of a
// pass. A latency-bound chain (a recursive filter) placed there runs in
// the gaps of the lanes' arithmetic instead of before or after it. Which
// outputs are computed, and how, does not change.
struct NoSideWork {
    static constexpr int kSideSteps = 0;
    void side() noexcept { }
};

// The chunk's stuffed samples S(u), u = oldest .. newest, into the window
// transposed by M: S(u) goes to row d mod M, column d div M, d = u - oldest.
// S(u) is the history entry at position 144 + L*u for u < 0, the exact
// in[u] * L for 0 <= u < n, and 0 beyond (lanes past the last output read
// those). Row by row, so that the stores run contiguously.
template <int L, int M, int Columns>
void fillWindow(const Job& job, int oldest, int newest) noexcept
{
    for (int r = 0; r < M; ++r) {
        double* row = job.window + r * Columns;
        int u = oldest + r;
        for (; u < 0 && u <= newest; u += M)
            *row++ = static_cast<double>(job.history[kTapCount + L * u]);
        const int inputEnd = newest < job.inputCount - 1 ? newest : job.inputCount - 1;
        for (; u <= inputEnd; u += M)
            *row++ = static_cast<double>(job.input[u]) * L;
        for (; u <= newest; u += M)
            *row++ = 0.0;
    }
}

// Sets of phase vectors run side by side, down and up: enough independent
// rounding chains in flight to hide their latency, few enough to stay in
// registers.
template <class Set>
constexpr int kDownGroups = Set::F64::kLanes == 8 ? 3 : 2;
template <class Set>
constexpr int kUpGroups = 1;

// Set: one of the vector sets of simd/vectors.h; its F64 lanes hold one
// output each.
template <class Set, int L, int M, int G, class Side = NoSideWork>
void convertLanes(const Job& job, Side& side) noexcept
{
    using Vec = typename Set::F64;
    using V = typename Vec::Type;
    constexpr int W = Vec::kLanes;
    constexpr int kVectors = L * G;           // vectors per pass
    constexpr int kPerPass = kVectors * W;    // outputs per pass
    constexpr int kMaxTerms = maxTerms(L);    // 36 or 14
    constexpr int kMinTerms = kTapCount / L;  // 36 or 13
    constexpr int kColumns = M == 11 ? kWindowColumnsDown : kWindowColumnsUp;
    // Passes per chunk such that the chunk's samples fit the window: a pass
    // moves the newest sample on by G*W*M positions.
    constexpr int kMaxPasses = (kWindowSamples - 1 - kMaxTerms) / (G * W * M);
    static_assert(kMaxPasses >= 1, "window too small for one pass");

    const int count = job.count;
    // A local copy, which no store through the job's pointers can alias,
    // so that the side work's state (a filter's newest output, say) stays
    // in registers; copied back at the end.
    Side local = side;
    for (int q0 = 0; q0 < count;) {
        int passes = (count - q0 + kPerPass - 1) / kPerPass;
        passes = passes < kMaxPasses ? passes : kMaxPasses;

        // The chunk's samples, u = oldest .. newest, transposed by M. Lanes
        // past the last output (in a last, partial pass) read zeros.
        const int firstOffset = job.phase + q0 * M;
        const int oldest = firstOffset / L - (kMaxTerms - 1);
        const int newest = (job.phase + (q0 + passes * kPerPass - 1) * M) / L;
        fillWindow<L, M, kColumns>(job, oldest, newest);
        // Vector v = g*L + c holds the outputs q0 + g*L*W + c + L*l of the
        // chunk's first pass. The G vectors of one phase class c share the
        // tap phase and the window row: their lanes lie G*W*M samples, that
        // is G*W columns, apart. Passes move every vector on by G*W columns
        // too. So one table entry per class and step, laid out in loop
        // order, gives the tap and the window offset of every vector; which
        // table depends only on the chunk's first output's phase.
        const int firstPhase = firstOffset % L;
        const Step* const steps = job.steps + firstPhase * (L * kMaxTerms);
        const int* const terms = job.terms + firstPhase * L;

        for (int pass = 0; pass < passes; ++pass) {
            const double* const window = job.window + pass * G * W;
            V acc[kVectors];
            MORVOX_UNROLL
            for (int v = 0; v < kVectors; ++v)
                acc[v] = Vec::zero();
            const Step* step = steps;
            for (int i = 0; i < kMinTerms; ++i, step += L) {
                MORVOX_UNROLL
                for (int r = 0; r < Side::kSideSteps; ++r)
                    local.side();
                MORVOX_UNROLL
                for (int c = 0; c < L; ++c) {
                    const V tap = Vec::broadcast(step[c].tap);
                    const double* const at = window + step[c].offset;
                    MORVOX_UNROLL
                    for (int g = 0; g < G; ++g) {
                        acc[g * L + c] = Vec::roundToFloat(Vec::mulAdd(tap, Vec::load(at + g * W), acc[g * L + c]));
                    }
                }
            }
            for (int i = kMinTerms; i < kMaxTerms; ++i, step += L) {
                for (int c = 0; c < L; ++c) {
                    if (i < terms[c]) {
                        const V tap = Vec::broadcast(step[c].tap);
                        const double* const at = window + step[c].offset;
                        for (int g = 0; g < G; ++g) {
                            acc[g * L + c] = Vec::roundToFloat(Vec::mulAdd(tap, Vec::load(at + g * W), acc[g * L + c]));
                        }
                    }
                }
            }
            // Lane l of vector v is output q + L*l.
            const int qPass = q0 + pass * kPerPass;
            for (int v = 0; v < kVectors; ++v) {
                float lanes[W];
                Vec::storeFloats(lanes, acc[v]);
                const int q = qPass + (v / L) * L * W + v % L;
                float* out = job.out + q;
                if (q + L * (W - 1) < count) {
                    MORVOX_UNROLL
                    for (int l = 0; l < W; ++l)
                        out[L * l] = lanes[l];
                } else {
                    for (int l = 0; q + L * l < count; ++l)
                        out[L * l] = lanes[l];
                }
            }
        }
        q0 += passes * kPerPass;
    }
    side = local;
}

template <class Set>
void convertDown(const Job& job) noexcept
{
    NoSideWork none;
    convertLanes<Set, 4, 11, kDownGroups<Set>>(job, none);
}

template <class Set>
void convertUp(const Job& job) noexcept
{
    NoSideWork none;
    convertLanes<Set, 11, 4, kUpGroups<Set>>(job, none);
}

template <class Set>
constexpr Kernels kKernelsOf = {convertDown<Set>, convertUp<Set>, 4 * kDownGroups<Set>* Set::F64::kLanes,
                                11 * kUpGroups<Set>* Set::F64::kLanes};

}  // namespace
}  // namespace morvox::polyphase

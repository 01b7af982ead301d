// The converter's lane kernels with work of the caller's alongside: the
// entry to them for code outside resample/ (the engine runs the voice
// filter there, engine/voice_lanes.h).
//
// A side-work type has `static constexpr int kSideSteps` and
// `void side() noexcept`; the kernel calls side() kSideSteps times at each
// of its steps (steps() of them for a job). Side work must touch none of
// the job's data: which outputs the converter computes, and how, stays
// exactly what convertDown and convertUp compute.
//
// Like the kernel, everything here is a template with internal linkage
// over a vector set (simd/vectors.h): include it only in a translation
// unit compiled for that set's instruction set.
#pragma once

#include "resample/polyphase_kernel.h"

namespace morvox::polyphase {
namespace {

enum class Way { Down, Up };

/// The lanes of one direction for vector set Set: L up, M down, G groups.
template <class Set, Way way>
struct SideLanes {
    static constexpr int L = way == Way::Down ? 4 : 11;
    static constexpr int M = way == Way::Down ? 11 : 4;
    static constexpr int G = way == Way::Down ? kDownGroups<Set> : kUpGroups<Set>;

    /// The kernel's steps for `job`: kTapCount / L in each pass of L * G
    /// vectors of outputs.
    static int steps(const Job& job) noexcept
    {
        constexpr int kPerPass = L * G * Set::F64::kLanes;
        return (job.count + kPerPass - 1) / kPerPass * (kTapCount / L);
    }

    /// Converts `job` (begun with the converter's beginDownLanes or
    /// beginUpLanes for this set's level) with `side` alongside.
    template <class Side>
    static void convert(const Job& job, Side& side) noexcept
    {
        convertLanes<Set, L, M, G>(job, side);
    }
};

}  // namespace
}  // namespace morvox::polyphase

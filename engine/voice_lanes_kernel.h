// The voice filter inside the converters' lane kernels (voice_lanes.h),
// written once over a vector set and compiled once per instruction set.
// Internal linkage throughout, like the converter's kernel.
#pragma once

#include <cstdint>

#include "engine/voice_lanes.h"
#include "resample/side_lanes.h"

namespace morvox::voicelanes {
namespace {

/// The kernel's side work: the next voice sample at each step, up to
/// `count`. A step that finds the piece done does nothing, behind a branch
/// that goes the same way for long runs. One sample a step: a step of the
/// lanes takes about as long as one sample's chain of subtractions, and
/// more would leave the lanes waiting for the chain instead.
template <int N>
struct VoiceSide {
    static constexpr int kSideSteps = 1;
    VoiceRecursion<N> voice;
    int count;

    void side() noexcept
    {
        if (voice.j < count)
            voice.next();
    }
};

template <class Set, polyphase::Way way, int N>
int runWith(const polyphase::Job& job, VoiceFilter& voice, const std::int16_t* samples, int count) noexcept
{
    // The piece takes no more samples than the kernel has steps, so that no
    // feed-forward sum goes unused.
    using Lanes = polyphase::SideLanes<Set, way>;
    const int steps = Lanes::steps(job) * VoiceSide<N>::kSideSteps;
    count = count < steps ? count : steps;
    voice.beginPiece(samples, count);
    VoiceSide<N> side{voice.recursion<N>(), count};
    Lanes::convert(job, side);
    voice.endPiece(samples, side.voice.j);
    return side.voice.j;
}

template <class Set, polyphase::Way way>
int runAny(const polyphase::Job& job, VoiceFilter& voice, const std::int16_t* samples, int count) noexcept
{
    switch (voice.historyLength()) {
    case 8:
        return runWith<Set, way, 8>(job, voice, samples, count);
    case 9:
        return runWith<Set, way, 9>(job, voice, samples, count);
    default:
        return runWith<Set, way, 11>(job, voice, samples, count);
    }
}

template <class Set>
int down(const polyphase::Job& job, VoiceFilter& voice, const std::int16_t* samples, int count) noexcept
{
    return runAny<Set, polyphase::Way::Down>(job, voice, samples, count);
}

template <class Set>
int up(const polyphase::Job& job, VoiceFilter& voice, const std::int16_t* samples, int count) noexcept
{
    return runAny<Set, polyphase::Way::Up>(job, voice, samples, count);
}

template <class Set>
constexpr Kernels kKernelsOf = {down<Set>, up<Set>};

}  // namespace
}  // namespace morvox::voicelanes

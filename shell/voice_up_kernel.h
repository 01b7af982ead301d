// The voice-and-up-conversion loop (voice_up.h), written once over the
// converter's vector type and compiled once per instruction set. Internal
// linkage throughout, like the converter's kernel.
#pragma once

#include "resample/polyphase_kernel.h"
#include "shell/voice_up.h"
#include "simd/round_sse2.h"

namespace morvox::voiceup {
namespace {

/// A voice output as the up converter takes it: rounded to a sample
/// (VoiceFilter::roundToSample, without a branch), then float(sample) *
/// gain, rounded to float, times 2^-15 (exact), as gainBlock does it.
inline float gainedSample(float y, float gain) noexcept
{
    const __m128i q = simd::roundToSamples(_mm_set_sd(static_cast<double>(y)));
    return static_cast<float>(_mm_cvtsi128_si32(q)) * gain * (1.0f / 32768.0f);
}

/// The converter kernel's streaming source: the next voice output, gained.
template <int N>
struct VoiceSource {
    static constexpr bool kStreaming = true;
    VoiceRecursion<N> voice;
    float gain;
    float* out;

    float next() noexcept
    {
        const float value = gainedSample(voice.next(), gain);
        out[voice.j - 1] = value;
        return value;
    }
};

template <class Vec, int N>
void runWith(const polyphase::Job& job, VoiceFilter& voice, float gain, float* out) noexcept
{
    VoiceSource<N> source{voice.recursion<N>(), gain, out};
    polyphase::convertLanes<Vec, 11, 4, 1>(job, source);
    // The samples after the newest one an output reads.
    while (source.voice.j < job.inputCount)
        source.next();
}

template <class Vec>
void runAny(const polyphase::Job& job, VoiceFilter& voice, float gain, float* out) noexcept
{
    switch (voice.historyLength()) {
    case 8:
        runWith<Vec, 8>(job, voice, gain, out);
        return;
    case 9:
        runWith<Vec, 9>(job, voice, gain, out);
        return;
    default:
        runWith<Vec, 11>(job, voice, gain, out);
        return;
    }
}

}  // namespace
}  // namespace morvox::voiceup

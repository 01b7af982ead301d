// Bypass: the input, delayed by the delay the host was told, in place of
// the engine's output, so that a bypassed track stays aligned with the rest
// of the timeline. The engine keeps running while bypassed, so that
// switching back gives exactly the output it would have given had bypass
// never been on.
//
// The line is fed every input sample, bypassed or not, in pieces of at
// most Engine::kMaxPiece samples, each before the engine writes the same
// piece's output (the two may share a buffer). A switch takes effect at a
// block start and crosses over linearly within that block's first
// kFadeLength samples (all of them in a shorter block); other samples are
// exact copies, either way. Everything is sized at construction; nothing
// allocates.
#pragma once

#include <bit>

#include "engine/engine.h"

namespace morvox::vst3 {

class BypassLine {
public:
    /// Longest delay of any program, in host samples.
    static constexpr int kMaxDelay = Engine::maxLatency();
    /// Samples a switch crosses over in (1.3 ms at 48 kHz).
    static constexpr int kFadeLength = 64;

    /// Silence, as a new instance has, delayed by `delay` samples
    /// (0 .. kMaxDelay) from now on.
    void clear(int delay) noexcept
    {
        for (float& sample : ring_)
            sample = 0.0f;
        write_ = 0;
        delay_ = delay;
    }

    /// Takes the next `n` (at most Engine::kMaxPiece) input samples.
    void push(const float* input, int n) noexcept
    {
        for (int i = 0; i < n; ++i)
            ring_[(write_ + static_cast<unsigned>(i)) & kMask] = input[i];
        write_ += static_cast<unsigned>(n);
    }

    /// Makes output[0 .. n-1], the engine's output for the `n` samples
    /// pushed last, what the block shows: `from` and `to` are the bypass
    /// before and after the block's switch; `at` is the piece's first
    /// sample within the block of `blockLength` samples.
    void show(float* output, int n, bool from, bool to, int at, int blockLength) noexcept
    {
        if (!from && !to)
            return;
        const unsigned first = write_ - static_cast<unsigned>(n) - static_cast<unsigned>(delay_);
        const int fade = from == to ? 0 : (blockLength < kFadeLength ? blockLength : kFadeLength);
        for (int i = 0; i < n; ++i) {
            const float delayed = ring_[(first + static_cast<unsigned>(i)) & kMask];
            const int position = at + i;
            if (position >= fade) {
                if (to)
                    output[i] = delayed;
                continue;
            }
            // Towards `to` over the fade: the last faded sample is all `to`.
            const float weight = static_cast<float>(position + 1) / static_cast<float>(fade);
            const float bypassed = to ? weight : 1.0f - weight;
            output[i] = delayed * bypassed + output[i] * (1.0f - bypassed);
        }
    }

private:
    static constexpr unsigned kLength = std::bit_ceil(static_cast<unsigned>(kMaxDelay + Engine::kMaxPiece));
    static constexpr unsigned kMask = kLength - 1;

    float ring_[kLength] = {};
    unsigned write_ = 0;  // ring index of the next input sample, modulo kLength
    int delay_ = 0;
};

}  // namespace morvox::vst3

// The engine's delay ring: 16-bit Q15 samples at the internal rate, with
// positions taken modulo its length, and the helpers that move runs of
// samples between a ring and a linear array.
#pragma once

#include <cstdint>
#include <cstring>

namespace morvox::ring {

/// Ring length in internal samples: a power of two, so that positions
/// wrap with a mask.
inline constexpr int kLength = 8192;
inline constexpr std::int32_t kMask = kLength - 1;
static_assert((kLength & kMask) == 0, "the ring's length must be a power of two");

/// Runs `work(ringIndex, linearIndex, length)` over the ring positions
/// start .. start + count - 1 (modulo the ring's length) and a linear array
/// beside them: at most two runs, split where the ring wraps.
template <class Work>
void forRuns(std::int32_t start, int count, Work work) noexcept
{
    start &= kMask;
    const int first = count < kLength - start ? count : kLength - start;
    work(start, 0, first);
    work(0, first, count - first);
}

/// Copies `count` samples from ring positions start.. to a linear array.
template <class T>
void copyOut(const T* ring, std::int32_t start, int count, T* to) noexcept
{
    forRuns(start, count, [&](std::int32_t at, int i, int length) {
        std::memcpy(to + i, ring + at, sizeof(T) * static_cast<std::size_t>(length));
    });
}

/// Copies `count` samples of a linear array to ring positions start...
template <class T>
void copyIn(const T* from, int count, T* ring, std::int32_t start) noexcept
{
    forRuns(start, count, [&](std::int32_t at, int i, int length) {
        std::memcpy(ring + at, from + i, sizeof(T) * static_cast<std::size_t>(length));
    });
}

/// What the voice may read of the ring: the samples, the position of the
/// next sample to be read out, and how many samples from there on are final
/// (written, and for a compressing program also through the compressor).
struct FinalSamples {
    const std::int16_t* samples;
    std::int32_t readPos;
    std::int32_t count;
};

}  // namespace morvox::ring

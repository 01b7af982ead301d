// The voice loops of voice_ops.h written once over a vector set
// (simd/vectors.h), compiled once per instruction set. Internal linkage.
#pragma once

#include <cstdint>

#include "simd/samples.h"
#include "simd/vectors.h"
#include "voice/voice_ops.h"

namespace morvox::voice {
namespace {

template <class Set>
void toFloatWith(const std::int16_t* from, int count, float* to) noexcept
{
    simd::samplesToFloats<Set>(from, count, to);
}

template <class Set>
void roundWith(const float* y, int count, std::int16_t* out) noexcept
{
    simd::roundToSamples<Set>(y, count, 1.0, out);
}

/// The feed-forward sums of samples j = begin .. count - 1, one at a time.
template <int N>
void feedForwardFrom(int begin, const float* b, const float* x, int count, float* out) noexcept
{
    for (int j = begin; j < count; ++j) {
        float acc = 0.0f;
        for (int i = 0; i < N; ++i)
            acc = acc + b[i] * x[j - i];
        out[j] = acc;
    }
}

/// One sample per lane, each lane doing the scalar sums of its own sample.
template <class Set, int N>
void feedForwardWith(const float* b, const float* x, int count, float* out) noexcept
{
    using F = typename Set::F32;
    typename F::Type taps[N];
    for (int i = 0; i < N; ++i)
        taps[i] = F::broadcast(b[i]);
    int j = 0;
    for (; j + F::kLanes <= count; j += F::kLanes) {
        typename F::Type acc = F::zero();
        for (int i = 0; i < N; ++i)
            acc = F::add(acc, F::mul(taps[i], F::load(x + j - i)));
        F::store(out + j, acc);
    }
    feedForwardFrom<N>(j, b, x, count, out);
}

template <class Set>
void feedForwardWith(int n, const float* b, const float* x, int count, float* out) noexcept
{
    switch (n) {
    case 8:
        feedForwardWith<Set, 8>(b, x, count, out);
        return;
    case 9:
        feedForwardWith<Set, 9>(b, x, count, out);
        return;
    default:
        feedForwardWith<Set, 11>(b, x, count, out);
        return;
    }
}

template <class Set>
constexpr Kernels kKernelsOf = {toFloatWith<Set>, roundWith<Set>, feedForwardWith<Set>};

}  // namespace
}  // namespace morvox::voice

// The block loops of block_ops.h written once over a vector set
// (simd/vectors.h), and compiled once per instruction set. Internal linkage.
#pragma once

#include <cstdint>

#include "engine/block_ops.h"
#include "simd/samples.h"
#include "simd/vectors.h"

namespace morvox::block {
namespace {

template <class Set>
void quantiseWith(const float* in, int count, std::int16_t* out) noexcept
{
    simd::roundToSamples<Set>(in, count, 32768.0, out);
}

// Turns Q15 samples into floats scaled by gain, two vectors per pass and the rest one at a time.
template <class Set>
void gainWith(const std::int16_t* in, int count, float gain, float* out) noexcept
{
    using F = typename Set::F32;
    const typename F::Type g = F::broadcast(gain);
    // 2^-15 is a power of two, so multiplying by it gives the same bits as the division by 32768
    // in the tail loop.
    const typename F::Type scale = F::broadcast(1.0f / 32768.0f);
    int i = 0;
    // One load fills two float vectors, so a pass needs 2 * kLanes samples: with 4 lanes and count
    // 21, passes start at 0 and 8, and the tail takes samples 16 to 20.
    for (; i + 2 * F::kLanes <= count; i += 2 * F::kLanes) {
        typename F::Type low, high;
        Set::loadSamples(in + i, low, high);
        F::store(out + i, F::mul(F::mul(low, g), scale));
        F::store(out + i + F::kLanes, F::mul(F::mul(high, g), scale));
    }
    for (; i < count; ++i)
        out[i] = static_cast<float>(in[i]) * gain / 32768.0f;
}

/// output() one sample at a time, for begin <= i < count.
inline void outputFrom(int begin, const float* v, int count, float* out0, float* out1, bool add) noexcept
{
    for (int i = begin; i < count; ++i) {
        if (add) {
            out0[i] += v[i];
            if (out1)
                out1[i] += v[i];
        } else {
            out0[i] = v[i];
            if (out1)
                out1[i] = v[i];
        }
    }
}

// kAdd is fixed at compile time, and out is read only when adding.
template <class F, bool kAdd>
void put(float* out, typename F::Type x) noexcept
{
    F::store(out, kAdd ? F::add(F::load(out), x) : x);
}

template <class Set, bool kAdd>
void outputWith(const float* v, int count, float* out0, float* out1) noexcept
{
    using F = typename Set::F32;
    int i = 0;
    // The null test sits outside the loops, so it is made once per call, not once per vector.
    if (out1) {
        for (; i + F::kLanes <= count; i += F::kLanes) {
            const typename F::Type x = F::load(v + i);
            put<F, kAdd>(out0 + i, x);
            put<F, kAdd>(out1 + i, x);
        }
    } else {
        for (; i + F::kLanes <= count; i += F::kLanes)
            put<F, kAdd>(out0 + i, F::load(v + i));
    }
    // Finishes the fewer than kLanes samples left over; a count below kLanes is done wholly here.
    outputFrom(i, v, count, out0, out1, kAdd);
}

// Turns the run-time flag into the template argument; this overload has the signature that
// Kernels::output needs.
template <class Set>
void outputWith(const float* v, int count, float* out0, float* out1, bool add) noexcept
{
    if (add)
        outputWith<Set, true>(v, count, out0, out1);
    else
        outputWith<Set, false>(v, count, out0, out1);
}

// The initialisers must follow the field order of Kernels.
template <class Set>
constexpr Kernels kKernelsOf = {quantiseWith<Set>, gainWith<Set>, outputWith<Set>};

}  // namespace
}  // namespace morvox::block

// 16-bit samples from float results and back, written once: the scalar
// rule and the same rule in vector lanes (over the sets of vectors.h), side
// by side.
//
// Rounding to a sample: the value in double (exact for a float, and for a
// float times a power of two), plus 0.5 with its own sign (exact below
// 2^52), NaN to 0, clamped to -32768..32767, truncated toward zero. That is
// the nearest integer, halves away from zero, saturated. The quantiser
// rounds x * 32768 this way, the voice filter its outputs.
//
// Widening a sample to float is exact: every 16-bit value is a float.
//
// Internal linkage throughout, like the kernels that use these: a copy
// compiled for a wider instruction set must never stand in for the one the
// baseline code calls.
#pragma once

#include <cstdint>

namespace morvox::simd {
namespace {

inline std::int16_t roundToSample(double v) noexcept
{
    // Clamping before the truncating conversion gives the same result as
    // truncating first (no value between the clamp limits and the next
    // integer out changes its integer part) and keeps the conversion
    // defined. No std::trunc: at the x86-64 baseline that is a library call.
    double r = v > 0.0 ? v + 0.5 : (v < 0.0 ? v - 0.5 : 0.0);  // NaN: 0
    r = r < -32768.0 ? -32768.0 : (r > 32767.0 ? 32767.0 : r);
    return static_cast<std::int16_t>(static_cast<int>(r));
}

/// roundToSample in the lanes of a set's F64.
template <class Set>
typename Set::I32::Type roundToSamples(typename Set::F64::Type v) noexcept
{
    using F = typename Set::F64;
    typename F::Type r = F::nanToZero(F::add(v, F::signedHalf(v)));
    r = F::min(F::max(r, F::broadcast(-32768.0)), F::broadcast(32767.0));
    return Set::I32::truncate(r);
}

/// out[i] = roundToSample(in[i] * scale) for i < count; scale is a power of
/// two (the product is exact).
template <class Set>
void roundToSamples(const float* in, int count, double scale, std::int16_t* out) noexcept
{
    using F = typename Set::F32;
    using D = typename Set::F64;
    const typename D::Type s = D::broadcast(scale);
    int i = 0;
    for (; i + F::kLanes <= count; i += F::kLanes) {
        const typename F::Type x = F::load(in + i);
        Set::storeSamples(out + i, roundToSamples<Set>(D::mul(F::lowToF64(x), s)),
                          roundToSamples<Set>(D::mul(F::highToF64(x), s)));
    }
    for (; i < count; ++i)
        out[i] = roundToSample(static_cast<double>(in[i]) * scale);
}

/// out[i] = float(in[i]) for i < count.
template <class Set>
void samplesToFloats(const std::int16_t* in, int count, float* out) noexcept
{
    using F = typename Set::F32;
    int i = 0;
    for (; i + 2 * F::kLanes <= count; i += 2 * F::kLanes) {
        typename F::Type low, high;
        Set::loadSamples(in + i, low, high);
        F::store(out + i, low);
        F::store(out + i + F::kLanes, high);
    }
    for (; i < count; ++i)
        out[i] = static_cast<float>(in[i]);
}

}  // namespace
}  // namespace morvox::simd

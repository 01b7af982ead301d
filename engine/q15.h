// Conversion of the internal float signal to Q15 samples.
#pragma once

#include <cstdint>

#include "simd/samples.h"

namespace morvox {

/// x * 32768 rounded to the nearest integer, halves away from zero, and
/// clamped to the Q15 range: a full-scale or hotter float sample saturates
/// instead of flipping sign. A NaN becomes 0. The product is exact in
/// double (simd/samples.h has the rule, scalar and in vector lanes).
inline std::int16_t toQ15(float x) noexcept
{
    return simd::roundToSample(static_cast<double>(x) * 32768.0);
}

}  // namespace morvox

// Conversion of the internal float signal to Q15 samples.
#pragma once

#include <cstdint>

namespace morvox {

/// x * 32768 rounded to the nearest integer, halves away from zero, and
/// clamped to the Q15 range: a full-scale or hotter float sample saturates
/// instead of flipping sign. A NaN becomes 0. The product and the +-0.5 are
/// exact in double, so only the final truncation rounds.
inline std::int16_t toQ15(float x) noexcept
{
    const double scaled = static_cast<double>(x) * 32768.0;
    const double v = scaled >= 0.0 ? scaled + 0.5 : scaled - 0.5;
    if (v >= 32767.0)
        return 32767;
    if (v <= -32768.0)
        return -32768;
    if (!(v == v))
        return 0;
    return static_cast<std::int16_t>(v);  // truncates toward zero
}

}  // namespace morvox

// The voice filter's loops over whole pieces, per instruction-set level:
// the widening of the input samples to float, the feed-forward sums and the
// rounding of the outputs to samples. Each level's version does in every
// lane exactly what the scalar loop does for one sample, in the same order,
// so every level gives the same bits. The recursion itself is one chain of
// dependent operations and stays scalar (voice_filter.h). A filter takes
// the table of its level once, at construction.
#pragma once

#include <cstdint>

#include "simd/isa.h"

namespace morvox::voice {

struct Kernels {
    /// to[i] = float(from[i]) for i < count (exact).
    void (*toFloat)(const std::int16_t* from, int count, float* to) noexcept;
    /// out[i] = the sample nearest y[i], halves away from zero, saturated;
    /// NaN gives 0 (simd/samples.h).
    void (*round)(const float* y, int count, std::int16_t* out) noexcept;
    /// out[j] = ((0 + b[0] x[j]) + b[1] x[j-1]) + ... + b[n-1] x[j-n+1] for
    /// j < count, every product and every sum rounded to float in that
    /// order; x[-n+1..-1] are the history inputs. n is 8, 9 or 11.
    void (*feedForward)(int n, const float* b, const float* x, int count, float* out) noexcept;
};

/// The kernels of `isa` (the nearest lower level this library has).
const Kernels& kernelsFor(simd::Isa isa) noexcept;

}  // namespace morvox::voice

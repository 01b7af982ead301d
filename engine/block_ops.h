// The pipeline's per-sample loops on whole runs of samples. Each level's
// version does in every lane exactly the scalar operation, in the same
// order, so every level gives the same bits:
//   quantise   toQ15 (q15.h): x * 32768 rounded to a sample (simd/samples.h);
//   gain       float(q) * gain rounded to float, then * 2^-15, which is the
//              division by 32768 exactly;
//   output     out = v, or out = out + v in float, into one or two outputs.
// The engine takes the table of its level once, at construction.
#pragma once

#include <cstdint>

#include "simd/isa.h"

namespace morvox::block {

struct Kernels {
    /// out[i] = toQ15(in[i]) for i < count.
    void (*quantise)(const float* in, int count, std::int16_t* out) noexcept;
    /// out[i] = float(in[i]) * gain / 32768 for i < count.
    void (*gain)(const std::int16_t* in, int count, float gain, float* out) noexcept;
    /// out0[i] = v[i] (replace) or out0[i] += v[i] (add) for i < count, and
    /// the same for out1 unless it is null.
    void (*output)(const float* v, int count, float* out0, float* out1, bool add) noexcept;
};

/// The kernels of `isa` (the nearest lower level this library has).
const Kernels& kernelsFor(simd::Isa isa) noexcept;

/// out0[i] = value (replace) or out0[i] += value (add), for begin <= i < n,
/// and the same for out1 unless it is null: the held sample of a short
/// conversion, a few samples at most.
inline void fill(float value, int begin, int n, float* out0, float* out1, bool add) noexcept
{
    for (int i = begin; i < n; ++i) {
        if (add) {
            out0[i] += value;
            if (out1)
                out1[i] += value;
        } else {
            out0[i] = value;
            if (out1)
                out1[i] = value;
        }
    }
}

}  // namespace morvox::block

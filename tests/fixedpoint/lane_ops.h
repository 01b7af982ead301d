// The 16-bit lane operations of a vector set (simd/vectors.h) applied to
// whole arrays, so that a test can hold each against its basic operator.
// Compiled once per set: lane_ops_test.cpp (SSE2), lane_ops_avx2.cpp,
// lane_ops_avx512.cpp. Internal linkage, like the sets.
#pragma once

#include <cstdint>

#include "simd/vectors.h"

namespace morvox::test {

enum class LaneOp {
    Add,           // add(a, b)
    Sub,           // sub(a, b)
    Negate,        // negate(a)
    Max,           // the larger of a and b
    Mulhrs,        // (a * b + 2^14) >> 15
    Shr,           // shr(a, n)
    Shl,           // shl(a, n)
    Reversed,      // each vector's words in reverse order
    SwapPairs,     // the two words of each 32-bit lane swapped
    Deinterleave,  // 2 kLanes words: the even ones, then the odd ones
    Interleave,    // the inverse
    Largest,       // out[v] = the largest word of vector v of a
};

namespace {

/// Applies `op` to a[0..count - 1] (and b, and the count n) into out;
/// count is a multiple of 2 * kLanes. Returns the set's kLanes.
template <class Set>
int applyLaneOp(LaneOp op, const std::int16_t* a, const std::int16_t* b, int n, int count, std::int16_t* out) noexcept
{
    using V = typename Set::I16;
    constexpr int W = V::kLanes;
    for (int i = 0; i < count; i += 2 * W) {
        for (int h = i; h < i + 2 * W; h += W) {
            const typename V::Type x = V::load(a + h);
            const typename V::Type y = V::load(b + h);
            switch (op) {
            case LaneOp::Add:
                V::store(out + h, V::add(x, y));
                break;
            case LaneOp::Sub:
                V::store(out + h, V::sub(x, y));
                break;
            case LaneOp::Negate:
                V::store(out + h, V::negate(x));
                break;
            case LaneOp::Max:
                V::store(out + h, V::max(x, y));
                break;
            case LaneOp::Mulhrs:
                V::store(out + h, V::mulhrs(x, y));
                break;
            case LaneOp::Shr:
                V::store(out + h, V::shr(x, n));
                break;
            case LaneOp::Shl:
                V::store(out + h, V::shl(x, n));
                break;
            case LaneOp::Reversed:
                V::store(out + h, V::reversed(x));
                break;
            case LaneOp::SwapPairs:
                V::store(out + h, V::swapPairs(x));
                break;
            case LaneOp::Largest:
                out[h / W] = V::largest(x);
                break;
            default:
                break;
            }
        }
        if (op == LaneOp::Deinterleave) {
            typename V::Type re, im;
            V::deinterleave(a + i, re, im);
            V::store(out + i, re);
            V::store(out + i + W, im);
        } else if (op == LaneOp::Interleave) {
            V::interleave(out + i, V::load(a + i), V::load(a + i + W));
        }
    }
    return W;
}

}  // namespace

namespace avx2 {
int applyLaneOp(LaneOp op, const std::int16_t* a, const std::int16_t* b, int n, int count, std::int16_t* out) noexcept;
}
namespace avx512 {
int applyLaneOp(LaneOp op, const std::int16_t* a, const std::int16_t* b, int n, int count, std::int16_t* out) noexcept;
}

}  // namespace morvox::test

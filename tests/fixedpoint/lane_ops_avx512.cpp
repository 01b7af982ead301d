// The lane operations of simd::Avx512 (lane_ops.h); compiled with
// -mavx512bw.
#include "tests/fixedpoint/lane_ops.h"

namespace morvox::test::avx512 {

int applyLaneOp(LaneOp op, const std::int16_t* a, const std::int16_t* b, int n, int count, std::int16_t* out) noexcept
{
    return test::applyLaneOp<simd::Avx512>(op, a, b, n, count, out);
}

}  // namespace morvox::test::avx512

// The output filter with AVX-512 VNNI: vpdpwssd sums each pair of products
// into the running sums in one instruction, with the bits of pmaddwd +
// paddd (simd/pair_dot.h). The vectors stay 256 bits wide, as in the AVX2
// unit; see frame_kernel.h. Compiled with -mavx512vnni and called only when
// simd::vnniActive().
#include "compressor/frame_kernel.h"
#include "compressor/frame_simd.h"

namespace morvox::frame512 {

bool outputFilter(fixedpoint::Word16* memory, fixedpoint::Word16* frame) noexcept
{
    return frame256::outputFilterKernel<simd::VnniDot>(memory, frame);
}

}  // namespace morvox::frame512

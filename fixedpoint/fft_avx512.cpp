// The FFT's complex core with AVX-512 VNNI: vpdpwssd sums each butterfly's
// two products and its rounding term in one instruction, with the bits of
// pmaddwd + paddd (simd/pair_dot.h). The vectors stay 256 bits wide, as in
// the AVX2 unit; see fft_kernel.h. Compiled with -mavx512vnni and called
// only when simd::vnniActive().
#include "fixedpoint/fft_kernel.h"
#include "fixedpoint/fft_simd.h"

namespace morvox::fixedpoint::simd512 {

void complexFft128(const Word16* x, Word16* y, bool inverse) noexcept
{
    complexFft128Kernel<simd::VnniDot>(x, y, inverse);
}

}  // namespace morvox::fixedpoint::simd512

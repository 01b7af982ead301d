// The FFT's complex core and split steps with AVX-512 VNNI and BW
// (fft_kernel.h): vpdpwssd sums each butterfly's two products and its
// rounding term in one instruction, with the bits of pmaddwd + paddd
// (simd/pair_dot.h), and the split steps reverse and (de)interleave words
// with one vpermw / vpermt2w each. The vectors stay 256 bits wide, as in
// the AVX2 unit. Compiled with -mavx512vnni and called only when
// simd::vnniActive().
#include "fixedpoint/fft_kernel.h"
#include "fixedpoint/fft_simd.h"

namespace morvox::fixedpoint::simd512 {

void complexFft128(const Word16* x, Word16* y, bool inverse) noexcept
{
    complexFft128Kernel<simd::VnniDot>(x, y, inverse);
}

void forwardSplit256(Word16* data, const Word16* scratch) noexcept
{
    forwardSplitKernel(data, scratch);
}

void inverseSplit256(const Word16* data, Word16* scratch) noexcept
{
    inverseSplitKernel(data, scratch);
}

}  // namespace morvox::fixedpoint::simd512

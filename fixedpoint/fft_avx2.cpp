// The FFT's complex core and split steps for AVX2 (fft_kernel.h), with
// pmaddwd + paddd sums and in-lane shuffles. Compiled with -mavx2 and called
// only when the processor reports AVX2. No library calls: nothing here may
// be shared with code built for the baseline.
#include "fixedpoint/fft_kernel.h"
#include "fixedpoint/fft_simd.h"

namespace morvox::fixedpoint::simd256 {

void complexFft128(const Word16* x, Word16* y, bool inverse) noexcept
{
    complexFft128Kernel<simd::MaddDot>(x, y, inverse);
}

void forwardSplit256(Word16* data, const Word16* scratch) noexcept
{
    forwardSplitKernel(data, scratch);
}

void inverseSplit256(const Word16* data, Word16* scratch) noexcept
{
    inverseSplitKernel(data, scratch);
}

}  // namespace morvox::fixedpoint::simd256

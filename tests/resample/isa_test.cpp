// The instruction-set choice: the processor's best level is the one in use
// unless a test forces another, and no level above the processor's can be
// forced. Prints the level, which the SSE2-only CI stage checks.
#include <gtest/gtest.h>

#include <cstdio>

#include "simd/isa.h"

namespace morvox {
namespace {

TEST(Isa, TheProcessorsLevelIsInUseAndNothingAboveItCanBeForced)
{
    const simd::Isa detected = simd::detectedIsa();
    std::printf("instruction set: %s\n", simd::isaName(detected));
    EXPECT_EQ(simd::activeIsa(), detected);
#if defined(__x86_64__)
    EXPECT_GE(detected, simd::Isa::Sse2);
#elif !MORVOX_SIMD_X86
    // Only the scalar kernels are built for other processors (simd/isa.h).
    EXPECT_EQ(detected, simd::Isa::Scalar);
#endif
    simd::forceIsa(simd::Isa::Avx512);
    EXPECT_EQ(simd::activeIsa(), detected);
    simd::forceIsa(simd::Isa::Scalar);
    EXPECT_EQ(simd::activeIsa(), simd::Isa::Scalar);
    simd::forceIsa(detected);
}

}  // namespace
}  // namespace morvox

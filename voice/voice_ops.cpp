// The voice loops in plain C++ (the scalar level), on SSE2 vectors (the
// x86-64 baseline), and the choice of a level's table.
#include "voice/voice_ops.h"

#include "voice/voice_ops_kernel.h"

namespace morvox::voice {

#if MORVOX_SIMD_X86
namespace avx2 {
// A const object at namespace scope has internal linkage by default; extern lets this name reach
// the table defined in the file compiled for AVX2.
extern const Kernels kKernels;
}
namespace avx512 {
extern const Kernels kKernels;
}
#endif

namespace scalar {

void toFloat(const std::int16_t* from, int count, float* to) noexcept
{
    for (int i = 0; i < count; ++i)
        to[i] = static_cast<float>(from[i]);
}

void round(const float* y, int count, std::int16_t* out) noexcept
{
    for (int i = 0; i < count; ++i)
        out[i] = simd::roundToSample(y[i]);
}

// Starting at 0 makes the loop that finishes the vector versions' leftover samples do the whole
// piece here.
void feedForward(int n, const float* b, const float* x, int count, float* out) noexcept
{
    switch (n) {
    case 8:
        feedForwardFrom<8>(0, b, x, count, out);
        return;
    case 9:
        feedForwardFrom<9>(0, b, x, count, out);
        return;
    default:
        feedForwardFrom<11>(0, b, x, count, out);
        return;
    }
}

constexpr Kernels kKernels = {toFloat, round, feedForward};

}  // namespace scalar

#if MORVOX_SIMD_X86
namespace sse2 {
constexpr const Kernels& kKernels = kKernelsOf<simd::Sse2>;
}
#endif

// The tables have static storage duration, so a filter can keep a pointer to the result for its
// whole life.
const Kernels& kernelsFor(simd::Isa isa) noexcept
{
#if MORVOX_SIMD_X86
    // Indexed by level, lowest first, so the order of the entries matters.
    static constexpr const Kernels* kTables[4] = {&scalar::kKernels, &sse2::kKernels, &avx2::kKernels,
                                                  &avx512::kKernels};
#else
    // Null marks a level that this build lacks; the scalar entry is present in both builds.
    static constexpr const Kernels* kTables[4] = {&scalar::kKernels, nullptr, nullptr, nullptr};
#endif
    return *simd::forLevel(isa, kTables);
}

}  // namespace morvox::voice

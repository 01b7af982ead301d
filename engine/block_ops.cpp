// The block loops in plain C++ (the scalar level), on SSE2 vectors (the
// x86-64 baseline), and the choice of a level's table.
#include "engine/block_ops.h"

#include "engine/block_ops_kernel.h"
#include "engine/q15.h"

namespace morvox::block {

#if MORVOX_SIMD_X86
namespace avx2 {
extern const Kernels kKernels;
}
namespace avx512 {
extern const Kernels kKernels;
}
#endif

namespace scalar {

void quantise(const float* in, int count, std::int16_t* out) noexcept
{
    for (int i = 0; i < count; ++i)
        out[i] = toQ15(in[i]);
}

void gain(const std::int16_t* in, int count, float gain, float* out) noexcept
{
    for (int i = 0; i < count; ++i)
        out[i] = static_cast<float>(in[i]) * gain / 32768.0f;
}

void output(const float* v, int count, float* out0, float* out1, bool add) noexcept
{
    outputFrom(0, v, count, out0, out1, add);
}

constexpr Kernels kKernels = {quantise, gain, output};

}  // namespace scalar

#if MORVOX_SIMD_X86
namespace sse2 {
constexpr const Kernels& kKernels = kKernelsOf<simd::Sse2>;
}
#endif

const Kernels& kernelsFor(simd::Isa isa) noexcept
{
#if MORVOX_SIMD_X86
    static constexpr const Kernels* kTables[4] = {&scalar::kKernels, &sse2::kKernels, &avx2::kKernels,
                                                  &avx512::kKernels};
#else
    static constexpr const Kernels* kTables[4] = {&scalar::kKernels, nullptr, nullptr, nullptr};
#endif
    return *simd::forLevel(isa, kTables);
}

}  // namespace morvox::block

// The polyphase kernel on SSE2 vectors (the x86-64 baseline), and the
// choice of a level's kernels.
#include "resample/polyphase_kernel.h"

namespace morvox::polyphase {

#if MORVOX_SIMD_X86
namespace avx2 {
extern const Kernels kKernels;
}
namespace avx512 {
extern const Kernels kKernels;
}
namespace sse2 {
constexpr const Kernels& kKernels = kKernelsOf<simd::Sse2>;
}
#endif

const Kernels* kernelsFor(simd::Isa isa) noexcept
{
#if MORVOX_SIMD_X86
    static constexpr const Kernels* kTables[4] = {nullptr, &sse2::kKernels, &avx2::kKernels, &avx512::kKernels};
#else
    // Only the converter's own scalar loop.
    static constexpr const Kernels* kTables[4] = {nullptr, nullptr, nullptr, nullptr};
#endif
    return simd::forLevel(isa, kTables);
}

}  // namespace morvox::polyphase

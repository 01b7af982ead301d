// The polyphase kernel on SSE2 vectors (the x86-64 baseline), and the
// choice of a level's kernels.
#include "resample/polyphase_kernel.h"

namespace morvox::polyphase {

namespace avx2 {
extern const Kernels kKernels;
}
namespace avx512 {
extern const Kernels kKernels;
}
namespace sse2 {
constexpr const Kernels& kKernels = kKernelsOf<simd::Sse2>;
}

const Kernels* kernelsFor(simd::Isa isa) noexcept
{
    static constexpr const Kernels* kTables[4] = {nullptr, &sse2::kKernels, &avx2::kKernels, &avx512::kKernels};
    return simd::forLevel(isa, kTables);
}

}  // namespace morvox::polyphase

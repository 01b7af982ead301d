// The voice inside the converters' lanes on SSE2 vectors (the x86-64
// baseline), and the choice of a level's kernels.
#include "engine/voice_lanes_kernel.h"

namespace morvox::voicelanes {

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

}  // namespace morvox::voicelanes

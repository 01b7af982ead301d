// The voice inside the converters' lanes on SSE2 vectors (the x86-64
// baseline), and the choice of a level's kernels.
#include "engine/voice_lanes_kernel.h"

namespace morvox::voicelanes {

namespace avx2 {
extern const Kernels kernels;
}
namespace avx512 {
extern const Kernels kernels;
}
namespace sse2 {
constexpr const Kernels& kernels = kKernels<simd::Sse2>;
}

const Kernels* kernelsFor(simd::Isa isa) noexcept
{
    static constexpr const Kernels* kTables[4] = {nullptr, &sse2::kernels, &avx2::kernels, &avx512::kernels};
    return simd::forLevel(isa, kTables);
}

}  // namespace morvox::voicelanes

// The voice inside the converters' lanes on 256-bit vectors. Compiled for
// AVX2; used only when the processor reports it.
#include "engine/voice_lanes_kernel.h"

namespace morvox::voicelanes::avx2 {
extern const Kernels kKernels;
const Kernels kKernels = kKernelsOf<simd::Avx2>;
}  // namespace morvox::voicelanes::avx2

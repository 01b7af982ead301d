// The voice inside the converters' lanes on 512-bit vectors. Compiled for
// AVX-512; used only when the processor reports it.
#include "engine/voice_lanes_kernel.h"

namespace morvox::voicelanes::avx512 {
extern const Kernels kKernels;
const Kernels kKernels = kKernelsOf<simd::Avx512>;
}  // namespace morvox::voicelanes::avx512

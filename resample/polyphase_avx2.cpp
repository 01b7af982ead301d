// The polyphase kernel on 256-bit vectors: four outputs per vector.
// Compiled for AVX2; used only when the processor reports it.
#include "resample/polyphase_kernel.h"

namespace morvox::polyphase::avx2 {
extern const Kernels kKernels;
const Kernels kKernels = kKernelsOf<simd::Avx2>;
}  // namespace morvox::polyphase::avx2

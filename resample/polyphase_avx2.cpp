// The polyphase kernel on 256-bit vectors: four outputs per vector.
// Compiled for AVX2; used only when the processor reports it.
#include "resample/polyphase_kernel.h"

namespace morvox::polyphase::avx2 {
extern const Kernels kernels;
const Kernels kernels = kKernels<simd::Avx2>;
}  // namespace morvox::polyphase::avx2

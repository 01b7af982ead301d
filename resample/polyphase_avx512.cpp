// The polyphase kernel on 512-bit vectors: eight outputs per vector.
// Compiled for AVX-512; used only when the processor reports it.
#include "resample/polyphase_kernel.h"

namespace morvox::polyphase::avx512 {
extern const Kernels kKernels;
const Kernels kKernels = kKernelsOf<simd::Avx512>;
}  // namespace morvox::polyphase::avx512

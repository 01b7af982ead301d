// The voice loops on 512-bit vectors. Compiled for AVX-512; used only when
// the processor reports it.
#include "voice/voice_ops_kernel.h"

namespace morvox::voice::avx512 {
extern const Kernels kKernels;
const Kernels kKernels = kKernelsOf<simd::Avx512>;
}  // namespace morvox::voice::avx512

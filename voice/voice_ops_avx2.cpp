// The voice loops on 256-bit vectors. Compiled for AVX2; used only when the
// processor reports it.
#include "voice/voice_ops_kernel.h"

namespace morvox::voice::avx2 {
extern const Kernels kKernels;
const Kernels kKernels = kKernelsOf<simd::Avx2>;
}  // namespace morvox::voice::avx2

// The block loops on 256-bit vectors. Compiled for AVX2; used only when the
// processor reports it.
#include "engine/block_ops_kernel.h"

namespace morvox::block::avx2 {
extern const Kernels kKernels;
const Kernels kKernels = kKernelsOf<simd::Avx2>;
}  // namespace morvox::block::avx2

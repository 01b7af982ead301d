// The block loops on 512-bit vectors. Compiled for AVX-512; used only when
// the processor reports it.
#include "engine/block_ops_kernel.h"

namespace morvox::block::avx512 {
extern const Kernels kKernels;
const Kernels kKernels = kKernelsOf<simd::Avx512>;
}  // namespace morvox::block::avx512

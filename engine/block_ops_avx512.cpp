// The block loops on 512-bit vectors. Compiled for AVX-512; used only when
// the processor reports it.
#include "engine/block_ops_kernel.h"

namespace morvox::block::avx512 {
extern const Kernels kernels;
const Kernels kernels = kKernels<simd::Avx512>;
}  // namespace morvox::block::avx512

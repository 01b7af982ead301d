// The polyphase kernel on 256-bit AVX vectors: four outputs per vector.
// Compiled with -mavx2; called only when the processor reports AVX2.
#include "resample/polyphase_kernel.h"
#include "resample/polyphase_vectors.h"

namespace morvox::polyphase {

void convertDownAvx2(const Job& job) noexcept { convertLanes<Avx2, 4, 11, Avx2::kDownGroups>(job); }
void convertUpAvx2(const Job& job) noexcept { convertLanes<Avx2, 11, 4, Avx2::kUpGroups>(job); }

}  // namespace morvox::polyphase

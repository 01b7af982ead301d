// The polyphase kernel on 512-bit AVX-512 vectors: eight outputs per
// vector. Compiled with -mavx512f; called only when the processor reports
// AVX-512.
#include "resample/polyphase_kernel.h"
#include "resample/polyphase_vectors.h"

namespace morvox::polyphase {

void convertDownAvx512(const Job& job) noexcept { convertLanes<Avx512, 4, 11, Avx512::kDownGroups>(job); }
void convertUpAvx512(const Job& job) noexcept { convertLanes<Avx512, 11, 4, Avx512::kUpGroups>(job); }

}  // namespace morvox::polyphase

// The polyphase kernel on 128-bit SSE2 vectors: two outputs per vector.
#include "resample/polyphase_kernel.h"
#include "resample/polyphase_vectors.h"

namespace morvox::polyphase {

void convertDownSse2(const Job& job) noexcept { convertLanes<Sse2, 4, 11, Sse2::kDownGroups>(job); }
void convertUpSse2(const Job& job) noexcept { convertLanes<Sse2, 11, 4, Sse2::kUpGroups>(job); }

}  // namespace morvox::polyphase

// The voice filter's feed-forward sums on Avx512 vectors. Compiled for that
// instruction set; called only when the processor reports it.
#include "voice/feed_forward.h"
#include "voice/feed_forward_kernel.h"

namespace morvox::voicesimd {

void feedForwardAvx512(int n, const float* b, const float* x, int count, float* out) noexcept
{
    feedForwardAny(n, b, x, count, out);
}

}  // namespace morvox::voicesimd

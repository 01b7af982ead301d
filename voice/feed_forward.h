// The voice filter's feed-forward sums on wider vectors (internal to voice/).
//
// out[j] = ((0 + b[0] x[j]) + b[1] x[j-1]) + ... + b[n-1] x[j-n+1] for
// j < count, every product and every sum rounded to float in that order;
// x[-n+1..-1] are the history inputs. One sample per lane, each lane doing
// exactly the scalar operations of its own sample, so every width gives the
// same bits. Compiled for AVX2 or AVX-512 and called only when the processor
// reports it (simd/isa.h); n is 8, 9 or 11.
#pragma once

namespace morvox::voicesimd {

void feedForwardAvx2(int n, const float* b, const float* x, int count, float* out) noexcept;
void feedForwardAvx512(int n, const float* b, const float* x, int count, float* out) noexcept;

}  // namespace morvox::voicesimd

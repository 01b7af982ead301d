// The FFT's 128-point core and split steps on 512-bit vectors, for
// processors with AVX-512 BW and VNNI (see fft_kernel.h for why each
// instruction gives the scalar operator's bits). The butterflies are those
// of the AVX2 core (fft_avx2.cpp), sixteen points to a vector instead of
// eight; compiled with VNNI, I16::dotPairs sums each butterfly's two
// products and its rounding term in one vpdpwssd. The split steps reverse
// and (de)interleave words with one vpermw / vpermt2w each. Compiled with
// -mavx512vnni and used only when simd::vnniActive().
#include "fixedpoint/fft_kernel.h"

namespace morvox::fixedpoint::avx512 {

namespace {

using V = simd::Avx512::I16;
using Vector = V::Type;

}  // namespace

// The data flow of the AVX2 core (fft_avx2.cpp) with both halves h = 0, 1
// in one vector: lanes 0..7 are half 0 and lanes 8..15 half 1. Spans 2, 4
// and 8 pair whole vectors; span 16 pairs the two halves of each vector,
// brought into separate vectors two at a time; a transpose of both halves
// at once then gives the usual order, vector v holding points 16v ..
// 16v + 15, for spans 32, 64 and 128.
void complexFft128(Word16* x, Word16* y, bool inverse) noexcept
{
    const Twiddles& w = inverse ? kInverse : kForward;
    constexpr int offset[8] = {0, 64, 32, 96, 16, 80, 48, 112};  // 16 rev3(r)

    Vector v[8];
    for (int r = 0; r < 8; ++r)
        v[r] = V::load(x + 2 * offset[r]);
    firstSpans<V>(v, w);
    // Span 16, twiddle 8r: the lower halves of vectors r and r + 1 meet
    // their upper halves.
    for (int r = 0; r < 8; r += 2) {
        Vector p = _mm512_shuffle_i64x2(v[r], v[r + 1], 0x44);
        Vector q = _mm512_shuffle_i64x2(v[r], v[r + 1], 0xEE);
        butterfly<V>(p, q, twiddleRow<V>(w.first16[r / 2], w.second16[r / 2]));
        v[r] = _mm512_shuffle_i64x2(p, q, 0x44);
        v[r + 1] = _mm512_shuffle_i64x2(p, q, 0xEE);
    }
    // The 8 x 8 transposes of both halves: 32-bit and 64-bit unpacks work
    // within 128-bit lanes, and a two-source permute gathers each row's
    // 128-bit pieces of half 0 and of half 1.
    Vector t[8];
    for (int i = 0; i < 8; i += 2) {
        t[i] = _mm512_unpacklo_epi32(v[i], v[i + 1]);
        t[i + 1] = _mm512_unpackhi_epi32(v[i], v[i + 1]);
    }
    Vector u[8];
    for (int i = 0; i < 8; i += 4) {
        u[i] = _mm512_unpacklo_epi64(t[i], t[i + 2]);
        u[i + 1] = _mm512_unpackhi_epi64(t[i], t[i + 2]);
        u[i + 2] = _mm512_unpacklo_epi64(t[i + 1], t[i + 3]);
        u[i + 3] = _mm512_unpackhi_epi64(t[i + 1], t[i + 3]);
    }
    const Vector rowLow = _mm512_setr_epi64(0, 1, 8, 9, 4, 5, 12, 13);
    const Vector rowHigh = _mm512_setr_epi64(2, 3, 10, 11, 6, 7, 14, 15);
    // Row i of the transposes is vector rev3(i) of the usual order; spans
    // 32, 64 and 128 pair vectors v and v + 1, 2 and 4, in registers.
    Vector z0 = _mm512_permutex2var_epi64(u[0], rowLow, u[4]);   // row 0
    Vector z1 = _mm512_permutex2var_epi64(u[0], rowHigh, u[4]);  // row 4
    Vector z4 = _mm512_permutex2var_epi64(u[1], rowLow, u[5]);   // row 1
    Vector z5 = _mm512_permutex2var_epi64(u[1], rowHigh, u[5]);  // row 5
    Vector z2 = _mm512_permutex2var_epi64(u[2], rowLow, u[6]);   // row 2
    Vector z3 = _mm512_permutex2var_epi64(u[2], rowHigh, u[6]);  // row 6
    Vector z6 = _mm512_permutex2var_epi64(u[3], rowLow, u[7]);   // row 3
    Vector z7 = _mm512_permutex2var_epi64(u[3], rowHigh, u[7]);  // row 7
    const Twiddle<V> t32 = twiddleRow<V>(w.first32, w.second32);
    butterfly<V>(z0, z1, t32);
    butterfly<V>(z2, z3, t32);
    butterfly<V>(z4, z5, t32);
    butterfly<V>(z6, z7, t32);
    const Twiddle<V> t64a = twiddleRow<V>(w.first64, w.second64);
    const Twiddle<V> t64b = twiddleRow<V>(w.first64 + 16, w.second64 + 16);
    butterfly<V>(z0, z2, t64a);
    butterfly<V>(z1, z3, t64b);
    butterfly<V>(z4, z6, t64a);
    butterfly<V>(z5, z7, t64b);
    butterfly<V>(z0, z4, twiddleRow<V>(w.first, w.second));
    butterfly<V>(z1, z5, twiddleRow<V>(w.first + 16, w.second + 16));
    butterfly<V>(z2, z6, twiddleRow<V>(w.first + 32, w.second + 32));
    butterfly<V>(z3, z7, twiddleRow<V>(w.first + 48, w.second + 48));
    V::store(y, z0);
    V::store(y + 32, z1);
    V::store(y + 64, z2);
    V::store(y + 96, z3);
    V::store(y + 128, z4);
    V::store(y + 160, z5);
    V::store(y + 192, z6);
    V::store(y + 224, z7);
}

extern const Kernels kKernels;
const Kernels kKernels = {complexFft128, forwardSplitWith<simd::Avx512>, inverseSplitWith<simd::Avx512>};

}  // namespace morvox::fixedpoint::avx512

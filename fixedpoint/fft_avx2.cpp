// The FFT's 128-point core and split steps on 256-bit vectors (see
// fft_kernel.h for why each instruction gives the scalar operator's bits).
// Compiled with -mavx2 and used only when the processor reports AVX2.
#include "fixedpoint/fft_kernel.h"

namespace morvox::fixedpoint::avx2 {

namespace {

using V = simd::Avx2::I16;
using Vector = V::Type;

// One span over the working array y in its usual order (vector v = points
// 8v .. 8v + 7): vectors v and v + halfVectors meet, with the twiddle rows
// first/second + 8 (v mod halfVectors).
void spanOfVectors(Word16* y, int halfVectors, const std::int32_t* first, const std::int32_t* second) noexcept
{
    for (int g = 0; g < 16; g += 2 * halfVectors) {
        for (int i = 0; i < halfVectors; ++i) {
            Word16* const pp = y + 16 * (g + i);
            Word16* const qq = y + 16 * (g + i + halfVectors);
            Vector p = V::load(pp);
            Vector q = V::load(qq);
            butterfly<V>(p, q, twiddleRow<V>(first + 8 * i, second + 8 * i));
            V::store(pp, p);
            V::store(qq, q);
        }
    }
}

// v[0..7] as the rows of an 8 x 8 matrix of 32-bit points, transposed.
void transpose(Vector* v) noexcept
{
    Vector t[8];
    for (int i = 0; i < 8; i += 2) {
        t[i] = _mm256_unpacklo_epi32(v[i], v[i + 1]);
        t[i + 1] = _mm256_unpackhi_epi32(v[i], v[i + 1]);
    }
    Vector u[8];
    for (int i = 0; i < 8; i += 4) {
        u[i] = _mm256_unpacklo_epi64(t[i], t[i + 2]);
        u[i + 1] = _mm256_unpackhi_epi64(t[i], t[i + 2]);
        u[i + 2] = _mm256_unpacklo_epi64(t[i + 1], t[i + 3]);
        u[i + 3] = _mm256_unpackhi_epi64(t[i + 1], t[i + 3]);
    }
    for (int i = 0; i < 4; ++i) {
        v[i] = _mm256_permute2x128_si256(u[i], u[i + 4], 0x20);
        v[i + 4] = _mm256_permute2x128_si256(u[i], u[i + 4], 0x31);
    }
}

}  // namespace

// The butterflies are the scalar core's, each on the same two points with
// the same twiddle; only where the points wait between stages differs.
//
// The scalar core first puts point i at position rev7(i). Position 8m + r
// (r = 0..7) then holds input point 16 rev3(r) + rev4(m). With b = rev4(m)
// in a vector's lanes (b = 8h + j, j = 0..7 in half h) and r counting the
// vectors, the inputs load as eight consecutive points each, and the first
// four spans pair whole vectors:
//   span 2   positions r, r + 1 (r even)      twiddle 0
//   span 4   r, r + 2 (r = 0, 1, 4, 5)        twiddle 32 (r mod 2)
//   span 8   r, r + 4 (r = 0..3)              twiddle 16 r
//   span 16  8m + r with m = 2n and 2n + 1:   twiddle 8 r
//            lane j of half 0 and of half 1, since m = 2 rev3(j) + h
// Lane j of half h then holds positions 16 rev3(j) + 8h + r, so a transpose
// of each half gives the working array in its usual order: vector v holds
// positions 8v .. 8v + 7. Spans 32, 64 and 128 pair vectors v and v + 2, 4
// and 8 with eight consecutive twiddles each.
void complexFft128(Word16* x, Word16* y, bool inverse) noexcept
{
    const Twiddles& w = inverse ? kInverse : kForward;
    constexpr int offset[8] = {0, 64, 32, 96, 16, 80, 48, 112};  // 16 rev3(r)
    constexpr int rev3[8] = {0, 4, 2, 6, 1, 5, 3, 7};

    Vector a[2][8];
    for (int h = 0; h < 2; ++h) {
        for (int r = 0; r < 8; ++r)
            a[h][r] = V::load(x + 2 * (offset[r] + 8 * h));
        firstSpans<V>(a[h], w);
    }
    butterflyAtZero<V>(a[0][0], a[1][0]);
    for (int r = 1; r < 8; ++r) {
        if (r == 4)
            butterflyAtQuarter<V>(a[0][r], a[1][r], w);
        else
            butterfly<V>(a[0][r], a[1][r], broadcastTwiddle<V>(w, 8 * r));
    }

    for (int h = 0; h < 2; ++h) {
        transpose(a[h]);
        for (int j = 0; j < 8; ++j)
            V::store(y + 16 * (2 * rev3[j] + h), a[h][j]);
    }
    spanOfVectors(y, 2, w.first32, w.second32);
    spanOfVectors(y, 4, w.first64, w.second64);
    spanOfVectors(y, 8, w.first, w.second);
}

extern const Kernels kKernels;
const Kernels kKernels = {complexFft128, forwardSplitWith<simd::Avx2>, inverseSplitWith<simd::Avx2>};

}  // namespace morvox::fixedpoint::avx2

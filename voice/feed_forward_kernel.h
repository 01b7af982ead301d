// The feed-forward kernel of feed_forward.h, written once over the vector
// width and compiled once per instruction set. Internal linkage throughout.
#pragma once

#include <immintrin.h>

namespace morvox::voicesimd {
namespace {

#if defined(__AVX512F__)
// Both versions of Wide offer the same members, so the kernel below compiles unchanged for either
// width; the compiler's target flags pick one for each translation unit. The unnamed namespace
// keeps the two from clashing at link time.
struct Wide {
    using Type = __m512;
    static constexpr int kWidth = 16;
    static Type broadcast(float x) noexcept { return _mm512_set1_ps(x); }
    static Type zero() noexcept { return _mm512_setzero_ps(); }
    static Type load(const float* p) noexcept { return _mm512_loadu_ps(p); }
    static Type mul(Type a, Type b) noexcept { return _mm512_mul_ps(a, b); }
    // Product and sum stay two separate operations, each with its own rounding; a fused
    // multiply-add would round once and change the bits.
    static Type add(Type a, Type b) noexcept { return _mm512_add_ps(a, b); }
    static void store(float* p, Type a) noexcept { _mm512_storeu_ps(p, a); }
};
#else
struct Wide {
    using Type = __m256;
    static constexpr int kWidth = 8;
    static Type broadcast(float x) noexcept { return _mm256_set1_ps(x); }
    static Type zero() noexcept { return _mm256_setzero_ps(); }
    static Type load(const float* p) noexcept { return _mm256_loadu_ps(p); }
    static Type mul(Type a, Type b) noexcept { return _mm256_mul_ps(a, b); }
    static Type add(Type a, Type b) noexcept { return _mm256_add_ps(a, b); }
    static void store(float* p, Type a) noexcept { _mm256_storeu_ps(p, a); }
};
#endif

template <int N>
void feedForwardWide(const float* b, const float* x, int count, float* out) noexcept
{
    typename Wide::Type taps[N];
    for (int i = 0; i < N; ++i)
        taps[i] = Wide::broadcast(b[i]);
    int j = 0;
    // Full vectors only, so nothing is written past out[count - 1]. With count 20, 16 lanes take j
    // = 0..15 in one pass, 8 lanes in two, and both leave 16..19 to the scalar loop.
    for (; j + Wide::kWidth <= count; j += Wide::kWidth) {
        typename Wide::Type acc = Wide::zero();
        // Lane k of this load holds x[j + k - i], the input i samples before its own output. At j
        // = 0 the loads reach back to x[1 - N], so N - 1 inputs must precede x.
        for (int i = 0; i < N; ++i)
            acc = Wide::add(acc, Wide::mul(taps[i], Wide::load(x + j - i)));
        Wide::store(out + j, acc);
    }
    for (; j < count; ++j) {
        float acc = 0.0f;
        for (int i = 0; i < N; ++i)
            acc = acc + b[i] * x[j - i];
        out[j] = acc;
    }
}

inline void feedForwardAny(int n, const float* b, const float* x, int count, float* out) noexcept
{
    switch (n) {
    case 8:
        feedForwardWide<8>(b, x, count, out);
        return;
    case 9:
        feedForwardWide<9>(b, x, count, out);
        return;
    default:
        feedForwardWide<11>(b, x, count, out);
        return;
    }
}

}  // namespace
}  // namespace morvox::voicesimd

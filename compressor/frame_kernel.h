// The compressor's output filter for 256-bit vectors, shared by the units
// compiled for AVX2 (frame_avx2.cpp) and for AVX-512 with VNNI
// (frame_avx512.cpp), with the small vector helpers both use. Everything
// here has internal linkage, so each unit keeps its own code for its own
// instruction set; include it nowhere else. See frame_simd.h for why the
// filter gives the scalar filter's bits.
#pragma once

#include <immintrin.h>

#include "compressor/frame_ops.h"
#include "simd/pair_dot.h"

namespace morvox::frame256 {

using fixedpoint::Word16;
using fixedpoint::Word32;

namespace {

inline __m256i load(const Word16* p) noexcept { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
inline void store(Word16* p, __m256i v) noexcept { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }

// Largest magnitude as a non-negative value, -32768 counting as 32767.
inline __m256i magnitude(__m256i v) noexcept { return _mm256_max_epi16(v, _mm256_subs_epi16(_mm256_setzero_si256(), v)); }

inline Word16 largestLane(__m256i v) noexcept
{
    __m128i m = _mm_max_epi16(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    m = _mm_max_epi16(m, _mm_shuffle_epi32(m, _MM_SHUFFLE(1, 0, 3, 2)));
    m = _mm_max_epi16(m, _mm_shuffle_epi32(m, _MM_SHUFFLE(2, 3, 0, 1)));
    m = _mm_max_epi16(m, _mm_shufflelo_epi16(m, _MM_SHUFFLE(2, 3, 0, 1)));
    return static_cast<Word16>(_mm_extract_epi16(m, 0));
}

}  // namespace

namespace {

// Sixteen outputs from the samples x[-15] .. x[15] around them, at
// samples[0 .. 30]: output n = sum over m of taps[15 - m] * x[n - 15 + m].
// An even output n = 2i takes the sample pairs (x[2i - 15 + 2j],
// x[2i - 14 + 2j]), j = 0..7, which are the 32-bit words of samples starting
// at word 2i + 2j, with the tap pairs (taps[15 - 2j], taps[14 - 2j]); an
// odd output starts one word later. So eight even and eight odd outputs are
// eight pair products each, with no unpacking. The sums are exact in any
// order (see frame_simd.h): two half sums per output keep the chains of
// dependent additions short.
template <class Dot>
inline __m256i sixteenOutputs(const Word16* samples, const __m256i* pairs) noexcept
{
    const __m256i rounding = _mm256_set1_epi32(0x2000);
    __m256i even = rounding;
    __m256i odd = rounding;
    __m256i evenLate = _mm256_setzero_si256();
    __m256i oddLate = _mm256_setzero_si256();
    constexpr int kHalf = outputTapCount / 4;  // tap pairs per half sum
    for (int j = 0; j < kHalf; ++j) {
        even = Dot::add(even, load(samples + 2 * j), pairs[j]);
        odd = Dot::add(odd, load(samples + 2 * j + 1), pairs[j]);
        evenLate = Dot::add(evenLate, load(samples + 2 * (kHalf + j)), pairs[kHalf + j]);
        oddLate = Dot::add(oddLate, load(samples + 2 * (kHalf + j) + 1), pairs[kHalf + j]);
    }
    even = _mm256_srai_epi32(_mm256_add_epi32(even, evenLate), 14);
    odd = _mm256_srai_epi32(_mm256_add_epi32(odd, oddLate), 14);
    // Per 128-bit half, packing gives e0..e3, o0..o3; the shuffle puts them
    // in output order e0, o0, e1, o1, ...
    const __m256i order = _mm256_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15,  //
                                           0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15);
    return _mm256_shuffle_epi8(_mm256_packs_epi32(even, odd), order);
}

template <class Dot>
bool outputFilterKernel(Word16* memory, Word16* frame) noexcept
{
    // x[-15 .. 15] for the first sixteen outputs: the previous frame's last
    // 15 samples, then this frame's first 16. head[0] is a spare zero that
    // meets no tap.
    alignas(32) Word16 head[48];
    store(head, _mm256_setzero_si256());
    for (int i = 0; i < filterMemoryLength; ++i)
        head[1 + i] = memory[i];
    store(head + 16, load(frame));
    store(head + 32, _mm256_setzero_si256());

    __m256i loudest = magnitude(load(head));
    for (int i = 0; i < frameSamples; i += 16)
        loudest = _mm256_max_epi16(loudest, magnitude(load(frame + i)));
    constexpr Word16 kLoudestExact = 31222;  // 2 * 34390 * 31222 < 2^31
    if (largestLane(loudest) > kLoudestExact)
        return false;

    for (int i = 0; i < filterMemoryLength; ++i)
        memory[i] = frame[frameSamples - filterMemoryLength + i];

    __m256i pairs[outputTapCount / 2];
    for (int j = 0; j < outputTapCount / 2; ++j) {
        const auto bits = static_cast<unsigned>(static_cast<unsigned short>(outputTaps[15 - 2 * j])) |
                          (static_cast<unsigned>(static_cast<unsigned short>(outputTaps[14 - 2 * j])) << 16);
        pairs[j] = _mm256_set1_epi32(static_cast<int>(bits));
    }
    // In place from the end: outputs n .. n + 15 read x up to n + 15 only,
    // so every sample a later (earlier-placed) group reads is still
    // unfiltered. The first group reads the head copy.
    for (int n = frameSamples - 16; n > 0; n -= 16)
        store(frame + n, sixteenOutputs<Dot>(frame + n - filterMemoryLength, pairs));
    store(frame, sixteenOutputs<Dot>(head + 1, pairs));
    return true;
}

}  // namespace

}  // namespace morvox::frame256

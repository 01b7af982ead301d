// The compressor's block loops written once over a vector set
// (simd/vectors.h), compiled once per instruction set. Internal linkage.
//
// Each computes exactly what its plain form in frame_ops.cpp computes, with
// the I16 lane operations in place of the scalar operators:
//   maxMagnitude   max(x, negate(x)) per lane (negate(-32768) = 32767), then
//                  the largest lane; "sub(a, r) > 0" is a > r for a, r >= 0.
//   blockScale     s > 0: shr(add(x, k), s), with k = shl(1, s - 1) in
//                  every lane; s < 0: shl(x, -s). I16::add, shl and shr are
//                  those operators' bits.
//   outputFilter   with every input sample of magnitude 31222 or less, no
//                  partial sum of the 16 L_mac steps can reach 2^31 (the taps'
//                  magnitudes add up to 34390), so the saturating sum is the
//                  exact sum S = sum taps[k] * x[n - k], taken in any order
//                  (I16::dotPairs). round(L_shl(2S, 1)) is then floor((S +
//                  2^13) / 2^14) clamped to 16 bits, both saturations
//                  included. A frame with a louder sample is declined and
//                  takes the plain filter.
//   scaleSpectrum  extract_h(L_mac(0x8000, x, g)) is (x*g + 0x4000) >> 15
//                  (I16::mulhrs) unless x = g = -32768; used only for gains
//                  other than -32768.
//   ramps          mult_r(x, r) with a ramp entry r >= 0 is I16::mulhrs for
//                  every x.
//   band energy    every L_mult(x, x) term is non-negative, so the chain of
//                  saturating L_adds from 0 ends at min(MAX_32, exact sum);
//                  a -32768 term (MAX_32 rather than 2^31) saturates either
//                  way.
// The Overflow flag is diagnostic (no result depends on it) and these
// loops do not update it. What is left over after the whole vectors goes
// to the plain functions, which are compiled for the baseline: no operator
// is compiled into the wider units.
#pragma once

#include <cstdint>

#include "compressor/frame_ops.h"
#include "simd/vectors.h"

namespace morvox::frame {
namespace {

using fixedpoint::Word16;
using fixedpoint::Word32;

// The loudest input sample for which the output filter's sums are exact:
// 2 * 34390 * 31222 < 2^31.
constexpr Word16 kOutputFilterExactPeak = 31222;

// The output filter's tap pair j = 0..7 as the loops multiply it with a
// pair of consecutive samples: (taps[15 - 2j], taps[14 - 2j]) in the low and
// high word of a 32-bit lane.
constexpr std::int32_t outputTapPair(int j) noexcept
{
    return static_cast<std::int32_t>(
        static_cast<std::uint32_t>(static_cast<std::uint16_t>(outputTaps[15 - 2 * j])) |
        (static_cast<std::uint32_t>(static_cast<std::uint16_t>(outputTaps[14 - 2 * j])) << 16));
}

// |x| per lane, -32768 counting as 32767.
template <class V>
typename V::Type magnitude(typename V::Type x) noexcept
{
    return V::max(x, V::negate(x));
}

template <class Set>
Word16 maxMagnitudeWith(const Word16* data, int n) noexcept
{
    using V = typename Set::I16;
    typename V::Type best = V::zero();
    int i = 0;
    for (; i + V::kLanes <= n; i += V::kLanes)
        best = V::max(best, magnitude<V>(V::load(data + i)));
    const Word16 r = V::largest(best);
    const Word16 rest = maxMagnitude(data + i, n - i);
    return rest > r ? rest : r;
}

template <class Set>
void blockScaleWith(Word16* data, int n, Word16 s) noexcept
{
    using V = typename Set::I16;
    int i = 0;
    if (s > 0) {
        const typename V::Type half = V::shl(V::broadcast(1), s - 1);
        for (; i + V::kLanes <= n; i += V::kLanes)
            V::store(data + i, V::shr(V::add(V::load(data + i), half), s));
    } else if (s < 0) {
        for (; i + V::kLanes <= n; i += V::kLanes)
            V::store(data + i, V::shl(V::load(data + i), -s));
    }
    blockScale(data + i, n - i, s);
}

template <class Set>
void scaleSpectrumWith(Word16* spectrum, Word16 g) noexcept
{
    using V = typename Set::I16;
    const typename V::Type gain = V::broadcast(g);
    for (int i = 0; i < kBlockSamples; i += V::kLanes)
        V::store(spectrum + i, V::mulhrs(V::load(spectrum + i), gain));
}

// The exact sum of x * x over data[first..last].
template <class Set>
long long sumOfSquares(const Word16* data, int first, int last) noexcept
{
    using V = typename Set::I16;
    typename V::Type sums = V::zero();
    int k = first;
    for (; k + V::kLanes <= last + 1; k += V::kLanes)
        sums = V::addSquares(sums, V::load(data + k));
    long long sum = V::total(sums);
    for (; k <= last; ++k)
        sum += static_cast<long long>(data[k]) * data[k];
    return sum;
}

template <class Set>
Word32 bandEnergySumWith(const Word16* spectrum, int firstBin, int lastBin) noexcept
{
    const long long sum = 2 *
        (sumOfSquares<Set>(spectrum, firstBin, lastBin) +
         sumOfSquares<Set>(spectrum, kBlockSamples - lastBin, kBlockSamples - firstBin));
    return sum > fixedpoint::MAX_32 ? fixedpoint::MAX_32 : static_cast<Word32>(sum);
}

// I16::kLanes outputs of the output filter from the samples x[-15] ..
// x[kLanes - 1] around them, at samples[0 .. kLanes + 14]: output n = sum
// over m of taps[15 - m] * x[n - 15 + m]. An even output n = 2i takes the
// sample pairs (x[2i - 15 + 2j], x[2i - 14 + 2j]), j = 0..7, which are the
// 32-bit lanes of the samples starting at word 2i + 2j, with the tap pairs
// (taps[15 - 2j], taps[14 - 2j]); an odd output starts one word later. So
// the even and the odd outputs are eight pair products each, with no
// unpacking. The sums are exact in any order: two half sums per output
// keep the chains of dependent additions short.
template <class V>
typename V::Type filterOutputs(const Word16* samples, const typename V::Type* pairs) noexcept
{
    typename V::Type even = V::broadcastPair(0x2000);  // the rounding term
    typename V::Type odd = even;
    typename V::Type evenLate = V::zero();
    typename V::Type oddLate = V::zero();
    constexpr int kHalf = kOutputTapCount / 4;  // tap pairs per half sum
    for (int j = 0; j < kHalf; ++j) {
        even = V::dotPairs(even, V::load(samples + 2 * j), pairs[j]);
        odd = V::dotPairs(odd, V::load(samples + 2 * j + 1), pairs[j]);
        evenLate = V::dotPairs(evenLate, V::load(samples + 2 * (kHalf + j)), pairs[kHalf + j]);
        oddLate = V::dotPairs(oddLate, V::load(samples + 2 * (kHalf + j) + 1), pairs[kHalf + j]);
    }
    even = V::shrWide(V::addWide(even, evenLate), 14);
    odd = V::shrWide(V::addWide(odd, oddLate), 14);
    return V::narrowInterleaved(even, odd);
}

// The output filter in I16::kLanes outputs at a time, each group read from
// memory: 8 or 16 lanes (the AVX-512 filter keeps its stream in registers,
// frame_ops_avx512.cpp).
template <class Set>
bool outputFilterWith(Word16* memory, Word16* frame) noexcept
{
    using V = typename Set::I16;
    constexpr int W = V::kLanes;
    // Outputs 0..15 read the memory: they take their samples from a copy,
    // x[-15 .. 15] at head[1 .. 31]; head[0] is a spare zero that meets no
    // tap.
    constexpr int kHeadOutputs = 16;
    static_assert(kHeadOutputs % W == 0 && kFrameSamples % W == 0);
    alignas(32) Word16 head[2 * kHeadOutputs];
    head[0] = 0;
    for (int i = 0; i < kFilterMemoryLength; ++i)
        head[1 + i] = memory[i];
    for (int i = 0; i < kHeadOutputs; i += W)
        V::store(head + kHeadOutputs + i, V::load(frame + i));

    typename V::Type loudest = V::zero();
    for (int i = 0; i < kHeadOutputs; i += W)
        loudest = V::max(loudest, magnitude<V>(V::load(head + i)));
    for (int i = 0; i < kFrameSamples; i += W)
        loudest = V::max(loudest, magnitude<V>(V::load(frame + i)));
    if (V::largest(loudest) > kOutputFilterExactPeak)
        return false;

    for (int i = 0; i < kFilterMemoryLength; ++i)
        memory[i] = frame[kFrameSamples - kFilterMemoryLength + i];

    typename V::Type pairs[kOutputTapCount / 2];
    for (int j = 0; j < kOutputTapCount / 2; ++j)
        pairs[j] = V::broadcastPair(outputTapPair(j));
    // In place from the end: outputs n .. n + W - 1 read x up to n + W - 1
    // only, so every sample a later (earlier-placed) group reads is still
    // unfiltered. The head groups come last and read the copy.
    for (int n = kFrameSamples - W; n >= kHeadOutputs; n -= W)
        V::store(frame + n, filterOutputs<V>(frame + n - kFilterMemoryLength, pairs));
    for (int n = kHeadOutputs - W; n >= 0; n -= W)
        V::store(frame + n, filterOutputs<V>(head + 1 + n, pairs));
    return true;
}

}  // namespace
}  // namespace morvox::frame

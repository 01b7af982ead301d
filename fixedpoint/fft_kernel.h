// The FFT's vector steps written once over a vector set (simd/vectors.h),
// compiled once per instruction set: the butterflies of the 128-point cores
// and the split steps of the 256-point transforms. Internal linkage.
//
// They compute exactly what fft.cpp computes, operator by operator, with
// the I16 lane operations in place of the scalar operators:
//   add, sub, negate, shr   -> I16::add, sub, negate, shr (the same bits)
//   mult_r(c, x)            -> I16::mulhrs, (c*x + 0x4000) >> 15; it differs
//                              from mult_r only for c = x = -32768, and
//                              every c here is a table cosine >= 0
//   mac_r(L_mult(qr, wr), qi, wi), msu_r(L_mult(qi, wr), qr, wi)
//                           (the butterfly's rotated point)
//                           -> p = qr*wr + qi*wi exactly (I16::dotPairs; it
//                              wraps only when both pairs are -32768, and no
//                              twiddle is), then (p + 0x4000) >> 15 narrowed
//                              with saturation. The scalar chain saturates 2p
//                              to 32 bits, adds 0x8000 with saturation and
//                              keeps the high half: that is floor((p + 2^14)
//                              / 2^15) clamped to 16 bits in every case,
//                              including both saturations. Where wr or wi is
//                              0 (twiddles 0 and 32) one product vanishes
//                              and the rest is mulhrs by +-32767, which
//                              never saturates.
// The Overflow flag is diagnostic (no result depends on it) and these
// kernels do not update it.
#pragma once

#include <cstdint>

#include "fixedpoint/fft.h"
#include "simd/vectors.h"

namespace morvox::fixedpoint {
namespace {

constexpr std::int32_t pair(Word16 low, Word16 high) noexcept
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint16_t>(low)) |
                                     (static_cast<std::uint32_t>(static_cast<std::uint16_t>(high)) << 16));
}

// The twiddles of one direction as the butterflies read them, 32-bit (re, im)
// pairs: first[j] = (wr, wi) and second[j] = (-wi, wr) with wr = T[32 + j]
// and wi = T[j] (forward) or T[64 + j] (inverse), j = 0..63, so that the
// pair sums of a point (qr, qi) with them are qr*wr + qi*wi and
// qi*wr - qr*wi. first32 and first64 (second32, second64) hold the entries
// the spans of 32 and 64 step through, k * 128/32 and k * 128/64 for k = 0,
// 1, ... No twiddle is -32768, so the negation is exact.
struct Twiddles {
    std::int32_t first[64];
    std::int32_t second[64];
    std::int32_t first32[16];
    std::int32_t second32[16];
    std::int32_t first64[32];
    std::int32_t second64[32];
    // Span 16 on 512-bit vectors, rows r = 0..3: twiddle 16r in lanes 0..7
    // and 16r + 8 in lanes 8..15.
    std::int32_t first16[4][16];
    std::int32_t second16[4][16];
    std::int32_t quarter;  // (wi, -wi) of twiddle 32, whose wr is 0

    constexpr explicit Twiddles(int sinOffset)
        : first{}, second{}, first32{}, second32{}, first64{}, second64{}, first16{}, second16{},
          quarter(pair(twiddleTable[sinOffset + 32], static_cast<Word16>(-twiddleTable[sinOffset + 32])))
    {
        for (int j = 0; j < 64; ++j) {
            const Word16 wr = twiddleTable[32 + j];
            const Word16 wi = twiddleTable[sinOffset + j];
            first[j] = pair(wr, wi);
            second[j] = pair(static_cast<Word16>(-wi), wr);
        }
        for (int k = 0; k < 16; ++k) {
            first32[k] = first[4 * k];
            second32[k] = second[4 * k];
        }
        for (int k = 0; k < 32; ++k) {
            first64[k] = first[2 * k];
            second64[k] = second[2 * k];
        }
        for (int r = 0; r < 4; ++r) {
            for (int lane = 0; lane < 16; ++lane) {
                first16[r][lane] = first[16 * r + (lane < 8 ? 0 : 8)];
                second16[r][lane] = second[16 * r + (lane < 8 ? 0 : 8)];
            }
        }
    }
};

alignas(64) constexpr Twiddles kForward(0);
alignas(64) constexpr Twiddles kInverse(64);

// One twiddle in every point lane, or consecutive ones.
template <class V>
struct Twiddle {
    typename V::Type first;
    typename V::Type second;
};

template <class V>
Twiddle<V> broadcastTwiddle(const Twiddles& w, int j) noexcept
{
    return {V::broadcastPair(w.first[j]), V::broadcastPair(w.second[j])};
}

template <class V>
Twiddle<V> twiddleRow(const std::int32_t* first, const std::int32_t* second) noexcept
{
    return {V::loadPairs(first), V::loadPairs(second)};
}

// The butterfly's sum and difference, each halved, from the rotated point t.
template <class V>
void combine(typename V::Type& p, typename V::Type& q, typename V::Type t) noexcept
{
    const typename V::Type sum = V::shr(V::add(p, t), 1);
    q = V::shr(V::sub(p, t), 1);
    p = sum;
}

// One butterfly per point lane: p and q hold complex points (re, im
// interleaved), t the lanes' twiddles.
//   tr = mac_r(L_mult(qr, wr), qi, wi), ti = msu_r(L_mult(qi, wr), qr, wi)
//   p <- shr(add(p, t), 1), q <- shr(sub(p, t), 1)
template <class V>
void butterfly(typename V::Type& p, typename V::Type& q, const Twiddle<V>& t) noexcept
{
    const typename V::Type half = V::broadcastPair(0x4000);
    const typename V::Type tr = V::shrWide(V::dotPairs(half, q, t.first), 15);
    const typename V::Type ti = V::shrWide(V::dotPairs(half, q, t.second), 15);
    combine<V>(p, q, V::narrowInterleaved(tr, ti));
}

// The same butterflies for the twiddles whose sine or cosine is 0:
//   twiddle 0  (wr, wi) = (32767, 0):   t = (mulhrs(qr, wr), mulhrs(qi, wr))
//   twiddle 32 (wr, wi) = (0, +-32767): t = (mulhrs(qi, wi), mulhrs(qr, -wi))
template <class V>
void butterflyAtZero(typename V::Type& p, typename V::Type& q) noexcept
{
    combine<V>(p, q, V::mulhrs(q, V::broadcast(twiddleTable[32])));
}

template <class V>
void butterflyAtQuarter(typename V::Type& p, typename V::Type& q, const Twiddles& w) noexcept
{
    combine<V>(p, q, V::mulhrs(V::swapPairs(q), V::broadcastPair(w.quarter)));
}

// The spans 2, 4 and 8 of both cores, on eight vectors v[r] whose lanes
// hold the points at positions 8m + r of the scalar core's working array
// (see fft_avx2.cpp): they pair whole vectors.
template <class V>
void firstSpans(typename V::Type (&v)[8], const Twiddles& w) noexcept
{
    for (int r = 0; r < 8; r += 2)
        butterflyAtZero<V>(v[r], v[r + 1]);
    butterflyAtZero<V>(v[0], v[2]);
    butterflyAtQuarter<V>(v[1], v[3], w);
    butterflyAtZero<V>(v[4], v[6]);
    butterflyAtQuarter<V>(v[5], v[7], w);
    butterflyAtZero<V>(v[0], v[4]);
    butterfly<V>(v[1], v[5], broadcastTwiddle<V>(w, 16));
    butterflyAtQuarter<V>(v[2], v[6], w);
    butterfly<V>(v[3], v[7], broadcastTwiddle<V>(w, 48));
}

// The first i of each block of I16::kLanes consecutive values of i in
// 1..63 for the split steps: 1, 1 + W, ... with the last block moved back
// to end at 63. It then overlaps the one before and recomputes some i from
// the same inputs, which writes the same words.
constexpr int splitBlock(int k, int lanes) noexcept
{
    return k + lanes <= 64 ? k : 64 - lanes;
}

// The split step of realFftForward for N = 256 (fft.cpp), I16::kLanes
// values of i at a time: Z[i] and Z[P - i] from scratch, X[i] and
// X[N/2 - i] to data.
template <class Set>
void forwardSplitWith(Word16* data, const Word16* scratch) noexcept
{
    using V = typename Set::I16;
    using T = typename V::Type;
    constexpr int W = V::kLanes;
    for (int k = 1; k < 64; k += W) {
        const int i0 = splitBlock(k, W);
        T zr, zi, ur, ui;
        V::deinterleave(scratch + 2 * i0, zr, zi);                    // Z[i]
        V::deinterleave(scratch + 2 * (128 - i0 - (W - 1)), ur, ui);  // Z[P - i], reversed
        ur = V::reversed(ur);
        ui = V::reversed(ui);
        const T c = V::load(splitTable + i0);
        const T sn = V::reversed(V::load(splitTable + 64 - i0 - (W - 1)));

        const T h1r = V::shr(V::add(ur, zr), 1);
        const T h1i = V::shr(V::sub(zi, ui), 1);
        const T a = V::shr(V::add(ui, zi), 1);
        const T b = V::shr(V::sub(zr, ur), 1);
        const T ca = V::mulhrs(c, a);
        const T sb = V::mulhrs(sn, b);
        const T cbsa = V::add(V::mulhrs(c, b), V::mulhrs(sn, a));

        V::store(data + i0, V::add(h1r, V::sub(ca, sb)));
        V::store(data + 256 - i0 - (W - 1), V::reversed(V::sub(h1i, cbsa)));
        V::store(data + 128 - i0 - (W - 1), V::reversed(V::add(h1r, V::sub(sb, ca))));
        V::store(data + 128 + i0, V::negate(V::add(h1i, cbsa)));
    }
}

// The split step of realFftInverse for N = 256: X[i] and X[N/2 - i] from
// data, Z[i] and Z[P - i] to scratch.
template <class Set>
void inverseSplitWith(const Word16* data, Word16* scratch) noexcept
{
    using V = typename Set::I16;
    using T = typename V::Type;
    constexpr int W = V::kLanes;
    for (int k = 1; k < 64; k += W) {
        const int i0 = splitBlock(k, W);
        const T xr = V::load(data + i0);
        const T xi = V::reversed(V::load(data + 256 - i0 - (W - 1)));
        const T vr = V::reversed(V::load(data + 128 - i0 - (W - 1)));
        const T vi = V::load(data + 128 + i0);
        const T c = V::load(splitTable + i0);
        const T sn = V::reversed(V::load(splitTable + 64 - i0 - (W - 1)));

        const T p1 = V::shr(V::add(xr, vr), 1);
        const T p2 = V::shr(V::sub(xi, vi), 1);
        const T p3 = V::shr(V::add(vi, xi), 1);
        const T p4 = V::shr(V::sub(xr, vr), 1);
        const T sp4 = V::mulhrs(sn, p4);
        const T cp3 = V::mulhrs(c, p3);
        const T cp4sp3 = V::sub(V::mulhrs(c, p4), V::mulhrs(sn, p3));

        V::interleave(scratch + 2 * i0, V::sub(p1, V::add(sp4, cp3)), V::add(p2, cp4sp3));
        // Points 128 - i for i = i0 .. i0 + W - 1, stored from the lowest up.
        V::interleave(scratch + 2 * (128 - i0 - (W - 1)), V::reversed(V::add(p1, V::add(cp3, sp4))),
                      V::reversed(V::negate(V::sub(p2, cp4sp3))));
    }
}

}  // namespace
}  // namespace morvox::fixedpoint

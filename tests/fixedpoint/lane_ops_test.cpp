// The 16-bit lanes of every vector set the processor has (simd/vectors.h)
// against the basic operators they stand for: every 16-bit value against
// many partners and every corner against every corner, shift counts from 0
// past 16, and the word moves (reversal, pair swaps, interleaving) checked
// word by word.
#include "tests/fixedpoint/lane_ops.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "fixedpoint/basic_op.h"
#include "simd/isa.h"

namespace morvox::test {
namespace {

using fixedpoint::Word16;
using Words = std::vector<std::int16_t>;
using Apply = int (*)(LaneOp, const std::int16_t*, const std::int16_t*, int, int, std::int16_t*) noexcept;

// Binds the shared template to SSE2 in an ordinary function whose signature fits Apply, so this
// set can sit in one list beside the AVX2 and AVX-512 versions built in their own files.
int applySse2(LaneOp op, const std::int16_t* a, const std::int16_t* b, int n, int count, std::int16_t* out) noexcept
{
    return applyLaneOp<simd::Sse2>(op, a, b, n, count, out);
}

struct Set {
    const char* name;
    Apply apply;
};

// SSE2 is listed unconditionally. The wider sets go in only when the detected level reaches them,
// because calling their code on a lesser processor would fault on an unknown instruction.
std::vector<Set> sets()
{
    std::vector<Set> list = {{"sse2", applySse2}};
    if (simd::detectedIsa() >= simd::Isa::Avx2)
        list.push_back({"avx2", avx2::applyLaneOp});
    if (simd::detectedIsa() >= simd::Isa::Avx512)
        list.push_back({"avx512", avx512::applyLaneOp});
    return list;
}

// Values on both sides of the saturation limits: 16383 + 16384 = 32767 still fits while 16384 +
// 16384 does not, and -16384 - 16384 = -32768 fits while -16385 - 16384 does not.
constexpr Word16 kCorners[] = {-32768, -32767, -16385, -16384, -2, -1, 0, 1, 2, 16383, 16384, 32766, 32767};

// Operand pairs: every value against partners from several walks through
// all values, then every corner against every corner; a multiple of 64.
std::pair<Words, Words> operands()
{
    Words a, b;
    // Walk 1 pairs each value with itself. The other multipliers are odd too, so modulo 65536 b
    // also takes every 16-bit value once per walk.
    for (unsigned walk : {1u, 3u, 40503u, 257u, 65535u}) {
        for (unsigned i = 0; i < 65536; ++i) {
            a.push_back(static_cast<std::int16_t>(i));
            b.push_back(static_cast<std::int16_t>(i * walk + (walk != 1 ? 12345u : 0u)));
        }
    }
    for (Word16 x : kCorners) {
        for (Word16 y : kCorners) {
            a.push_back(x);
            b.push_back(y);
        }
    }
    // The 5 * 65536 walk pairs already divide by 64; the 13 * 13 = 169 corner pairs do not, so 23
    // zero pairs follow. applyLaneOp steps by two whole vectors and would otherwise read and write
    // past the end.
    while (a.size() % 64 != 0) {
        a.push_back(0);
        b.push_back(0);
    }
    return {a, b};
}

// The size of a must be a multiple of 2 * kLanes, and b must be at least as long even for
// one-operand operations, since applyLaneOp loads both. Words an operation leaves unwritten keep
// the fill value.
Words run(const Set& set, LaneOp op, const Words& a, const Words& b, int n = 0)
{
    Words out(a.size(), 0x5a5a);
    set.apply(op, a.data(), b.data(), n, static_cast<int>(a.size()), out.data());
    return out;
}

TEST(LaneOps, ArithmeticIsTheBasicOperators)
{
    const auto [a, b] = operands();
    for (const Set& set : sets()) {
        SCOPED_TRACE(set.name);
        const Words add = run(set, LaneOp::Add, a, b);
        const Words sub = run(set, LaneOp::Sub, a, b);
        const Words negate = run(set, LaneOp::Negate, a, b);
        const Words max = run(set, LaneOp::Max, a, b);
        const Words mulhrs = run(set, LaneOp::Mulhrs, a, b);
        for (std::size_t i = 0; i < a.size(); ++i) {
            ASSERT_EQ(add[i], fixedpoint::add(a[i], b[i])) << a[i] << " + " << b[i];
            ASSERT_EQ(sub[i], fixedpoint::sub(a[i], b[i])) << a[i] << " - " << b[i];
            ASSERT_EQ(negate[i], fixedpoint::negate(a[i])) << "-" << a[i];
            ASSERT_EQ(max[i], std::max(a[i], b[i])) << a[i] << ", " << b[i];
            // mult_r saturates its one overflow, -32768 * -32768; mulhrs wraps.
            const bool both = a[i] == fixedpoint::MIN_16 && b[i] == fixedpoint::MIN_16;
            // For that pair (2^30 + 2^14) >> 15 is 32768, which as a 16-bit word is -32768.
            ASSERT_EQ(mulhrs[i], both ? fixedpoint::MIN_16 : fixedpoint::mult_r(a[i], b[i])) << a[i] << " * " << b[i];
        }
    }
}

TEST(LaneOps, ShiftsAreTheBasicOperatorsForEveryCount)
{
    Words a(65536);
    for (int i = 0; i < 65536; ++i)
        a[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(i);
    for (const Set& set : sets()) {
        SCOPED_TRACE(set.name);
        // The counts cluster around the word width, and 256 would act as 0 if just its low byte
        // were used.
        for (int n : {0, 1, 2, 7, 13, 14, 15, 16, 17, 31, 32, 255, 256, 32767}) {
            const Words shr = run(set, LaneOp::Shr, a, a, n);
            const Words shl = run(set, LaneOp::Shl, a, a, n);
            for (std::size_t i = 0; i < a.size(); ++i) {
                ASSERT_EQ(shr[i], fixedpoint::shr(a[i], static_cast<Word16>(n))) << a[i] << " >> " << n;
                ASSERT_EQ(shl[i], fixedpoint::shl(a[i], static_cast<Word16>(n))) << a[i] << " << " << n;
            }
        }
        // The count blockScale passes for the shift -32768.
        const Words shl = run(set, LaneOp::Shl, a, a, 32768);
        // 32768 does not fit a Word16, so the operator is given 32767; both counts push every
        // nonzero value into saturation and leave 0 alone.
        for (std::size_t i = 0; i < a.size(); ++i)
            ASSERT_EQ(shl[i], fixedpoint::shl(a[i], 32767)) << a[i];
    }
}

TEST(LaneOps, WordMovesPutEveryWordInItsPlace)
{
    // The odd multiplier makes all 4096 words distinct, so a misplaced word cannot match by
    // chance.
    Words a(4096);
    for (std::size_t i = 0; i < a.size(); ++i)
        a[i] = static_cast<std::int16_t>(i * 40503 + 7);
    for (const Set& set : sets()) {
        SCOPED_TRACE(set.name);
        Words out(a.size());
        // Calls apply directly because run drops the lane count, which the expected positions
        // below depend on.
        const auto lanes = static_cast<std::size_t>(
            set.apply(LaneOp::Reversed, a.data(), a.data(), 0, static_cast<int>(a.size()), out.data()));
        // With 8 lanes, word 10 is offset 2 of the vector starting at 8, so it must hold a[13].
        for (std::size_t i = 0; i < a.size(); ++i)
            ASSERT_EQ(out[i], a[i - i % lanes + (lanes - 1 - i % lanes)]) << "reversed, word " << i;
        out = run(set, LaneOp::SwapPairs, a, a);
        for (std::size_t i = 0; i < a.size(); ++i)
            ASSERT_EQ(out[i], a[i ^ 1]) << "pairs swapped, word " << i;
        // Per 2 kLanes words: the even words, then the odd ones, and back.
        const Words split = run(set, LaneOp::Deinterleave, a, a);
        for (std::size_t i = 0; i < a.size(); ++i) {
            const std::size_t chunk = i - i % (2 * lanes);
            const std::size_t k = i % (2 * lanes);
            // With 8 lanes, word 3 comes from a[6] and word 11 from a[7].
            ASSERT_EQ(split[i], a[chunk + (k < lanes ? 2 * k : 2 * (k - lanes) + 1)]) << "deinterleaved, word " << i;
        }
        ASSERT_EQ(run(set, LaneOp::Interleave, split, split), a) << "interleaved";
        out = run(set, LaneOp::Largest, a, a);
        // Largest writes one word per vector, so only the first a.size() / lanes words of out are
        // results.
        for (std::size_t v = 0; v < a.size() / lanes; ++v) {
            const auto first = a.begin() + static_cast<std::ptrdiff_t>(v * lanes);
            ASSERT_EQ(out[v], *std::max_element(first, first + static_cast<std::ptrdiff_t>(lanes))) << "vector " << v;
        }
    }
}

}  // namespace
}  // namespace morvox::test

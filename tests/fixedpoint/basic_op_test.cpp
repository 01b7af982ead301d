// Basic operators: tabulated edge cases with their Overflow/Carry verdicts,
// and property checks of every operator against exact 64-bit models over
// random and boundary arguments.
#include "fixedpoint/basic_op.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <latch>
#include <random>
#include <thread>

namespace morvox::fixedpoint {
namespace {

// How a call treats Overflow. Each case runs twice, with Overflow preset to 0
// and to 1, which tells a write of 0, a write of 1 and no write apart.
enum class Ov { Keep, Writes0, Writes1 };

// Turns a row's effect into the flag value expected after the call. Preset 1 separates Writes0 (0)
// from Keep (1), and preset 0 separates Writes1 (1) from Keep (0), so neither preset is enough on
// its own.
Flag overflowAfter(Ov effect, Flag preset)
{
    switch (effect) {
    case Ov::Writes0:
        return 0;
    case Ov::Writes1:
        return 1;
    // Keep leaves the switch and returns the preset. An enumerator added without its own case
    // would silently be treated the same way.
    case Ov::Keep:
        break;
    }
    return preset;
}

// One table row. The result is widened to Word32, so 16-bit and 32-bit operators can share a
// table, and `call` carries the source text for the failure message.
struct OpCase {
    const char* call;
    // A function rather than a stored value: the operator has to run after the flag is preset, and
    // once for each preset. A value computed while the table was being built would leave nothing
    // to observe in Overflow.
    Word32 (*run)();
    Word32 expected;
    Ov overflow;
};

// Builds an OpCase from an operator call. The lambda captures nothing, so it converts to the plain
// function pointer in `run`, which also means that `expr` may use only constants and globals. The
// braces in Word32{expr} refuse a narrowing conversion, so an operator returning a wider type
// would not compile. Commas inside the call's own parentheses do not split the macro arguments.
#define OP(expr, expected, ov)                                                                                         \
    OpCase                                                                                                             \
    {                                                                                                                  \
#expr, [] { return Word32{expr}; }, (expected), Ov::ov                                                         \
    }

void checkCases(const OpCase* cases, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        const OpCase& c = cases[i];
        for (Flag preset : {0, 1}) {
            // The preset goes directly before the call, and the flag is read in a separate
            // statement after it. Any operator called between these steps could change the verdict
            // under test.
            Overflow = preset;
            EXPECT_EQ(c.run(), c.expected) << c.call;
            EXPECT_EQ(Overflow, overflowAfter(c.overflow, preset)) << c.call << " with Overflow preset " << preset;
        }
    }
}

// Deduces the table length and forwards to the loop above, so rows can be added without keeping a
// count in step.
template <std::size_t N>
void checkCases(const std::array<OpCase, N>& cases)
{
    checkCases(cases.data(), N);
}

// Two flag policies meet here. In this table saturate, add, sub, mult and mult_r write 0 when
// nothing saturates, while the L_ operators leave the flag as it was. The product rows also fix
// the rounding direction: mult(-1, 1) is floor(-1 / 32768) = -1, but mult_r adds 0x4000 first, so
// (-1 + 16384) >> 15 gives 0.
TEST(BasicOpEdges, SaturatingArithmeticAndProducts)
{
    static const std::array cases{
        OP(saturate(32767), 32767, Writes0),
        OP(saturate(32768), 32767, Writes1),
        OP(saturate(-32768), -32768, Writes0),
        OP(saturate(-32769), -32768, Writes1),
        OP(saturate(MAX_32), 32767, Writes1),
        OP(saturate(MIN_32), -32768, Writes1),
        OP(add(32767, 1), 32767, Writes1),
        OP(add(-32768, -1), -32768, Writes1),
        OP(add(1, 1), 2, Writes0),
        OP(add(-32768, 32767), -1, Writes0),
        OP(add(-16384, -16384), -32768, Writes0),
        OP(sub(-32768, 1), -32768, Writes1),
        OP(sub(0, -32768), 32767, Writes1),
        OP(sub(-1, 32767), -32768, Writes0),
        OP(sub(5, 3), 2, Writes0),
        OP(mult(-32768, -32768), 32767, Writes1),
        OP(mult(16384, 16384), 8192, Writes0),
        OP(mult(-1, 1), -1, Writes0),
        OP(mult(1, 16384), 0, Writes0),
        OP(mult(32767, 32767), 32766, Writes0),
        OP(mult(-32768, 32767), -32767, Writes0),
        OP(mult_r(-32768, -32768), 32767, Writes1),
        OP(mult_r(-1, 1), 0, Writes0),
        OP(mult_r(1, 16384), 1, Writes0),
        OP(mult_r(-16384, 1), 0, Writes0),
        OP(mult_r(-16385, 1), -1, Writes0),
        OP(mult_r(3, 16384), 2, Writes0),
        OP(L_mult(-32768, -32768), MAX_32, Writes1),
        OP(L_mult(32767, 32767), 0x7ffe0002, Keep),
        OP(L_mult(-32768, 32767), -0x7fff0000, Keep),
        OP(L_mult(-1, 1), -2, Keep),
        OP(L_add(MAX_32, 1), MAX_32, Writes1),
        OP(L_add(MIN_32, -1), MIN_32, Writes1),
        OP(L_add(1, 1), 2, Keep),
        OP(L_add(MAX_32, MIN_32), -1, Keep),
        OP(L_add(-0x40000000, -0x40000000), MIN_32, Keep),
        OP(L_sub(MIN_32, 1), MIN_32, Writes1),
        OP(L_sub(0, MIN_32), MAX_32, Writes1),
        OP(L_sub(-1, MAX_32), MIN_32, Keep),
        OP(L_sub(MIN_32, MIN_32), 0, Keep),
        OP(L_mac(0, 16384, 16384), 0x20000000, Keep),
        OP(L_mac(MAX_32, 1, 1), MAX_32, Writes1),
        // The product saturates although the final sum would be in range.
        OP(L_mac(-1, -32768, -32768), 0x7ffffffe, Writes1),
        OP(L_mac(100, 3, -4), 76, Keep),
        OP(L_msu(0, 16384, 16384), -0x20000000, Keep),
        OP(L_msu(MIN_32, 1, 1), MIN_32, Writes1),
        OP(L_msu(-2, -32768, -32768), MIN_32, Writes1),
        OP(L_msu(100, 3, -4), 124, Keep),
    };
    checkCases(cases);
}

// Every row expects Keep, including those where the value is clamped: negate(-32768) gives 32767
// without raising Overflow. The word moves work on the bit pattern: -65537 is 0xfffeffff, so its
// high half is -2 rather than the -1 that truncating division would give, and extract_l(0x8000) is
// negative because bit 15 becomes the sign.
TEST(BasicOpEdges, NegationAbsoluteValueAndWordMoves)
{
    static const std::array cases{
        OP(negate(-32768), 32767, Keep),
        OP(negate(32767), -32767, Keep),
        OP(abs_s(-32768), 32767, Keep),
        OP(abs_s(-1), 1, Keep),
        OP(abs_s(32767), 32767, Keep),
        OP(L_negate(MIN_32), MAX_32, Keep),
        OP(L_negate(-1), 1, Keep),
        OP(L_abs(MIN_32), MAX_32, Keep),
        OP(L_abs(-MAX_32), MAX_32, Keep),
        OP(extract_h(-1), -1, Keep),
        OP(extract_h(0x12345678), 0x1234, Keep),
        OP(extract_h(0x8000), 0, Keep),
        OP(extract_h(-65537), -2, Keep),
        OP(extract_l(0xffff), -1, Keep),
        OP(extract_l(0x12345678), 0x5678, Keep),
        OP(extract_l(0x8000), -32768, Keep),
        OP(extract_l(MIN_32), 0, Keep),
        OP(L_deposit_h(-1), -65536, Keep),
        OP(L_deposit_h(-32768), MIN_32, Keep),
        OP(L_deposit_h(32767), 0x7fff0000, Keep),
        OP(L_deposit_l(-1), -1, Keep),
        OP(L_deposit_l(-32768), -32768, Keep),
    };
    checkCases(cases);
}

// Halves round upwards, not away from zero: round(-0x8000) is (-0x8000 + 0x8000) >> 16 = 0, and
// one less gives -1. The mac_r rows sit on both sides of the last saturation point: 0x7fff7ffe
// plus the doubled product 2 is 0x7fff8000, which overflows when 0x8000 is added, while 0x7fff7ffc
// ends at 0x7fff7ffe and still fits. For shr_r a count beyond the width gives 0 even for negative
// values, unlike the sign fill of shr.
TEST(BasicOpEdges, RoundingOperators)
{
    static const std::array cases{
        OP(round(0x8000), 1, Keep),
        OP(round(-0x8000), 0, Keep),
        OP(round(-0x8001), -1, Keep),
        OP(round(0x7fff), 0, Keep),
        OP(round(0x7fff8000), 32767, Writes1),
        OP(round(0x7fff7fff), 32767, Keep),
        OP(round(MIN_32), -32768, Keep),
        OP(round(-0x18000), -1, Keep),
        OP(mac_r(0, 16384, 16384), 8192, Keep),
        OP(mac_r(0, -32768, -32768), 32767, Writes1),
        OP(mac_r(0x7fff7ffe, 1, 1), 32767, Writes1),
        OP(mac_r(0x7fff7ffc, 1, 1), 32767, Keep),
        OP(mac_r(MIN_32, -1, 1), -32768, Writes1),
        OP(mac_r(0x8000, -1, 1), 0, Keep),
        OP(msu_r(0, 16384, 16384), -8192, Keep),
        OP(msu_r(MIN_32, 1, 1), -32768, Writes1),
        OP(msu_r(0x7fff8000, -1, 1), 32767, Writes1),
        OP(shr_r(3, 1), 2, Keep),
        OP(shr_r(-3, 1), -1, Keep),
        OP(shr_r(-1, 1), 0, Keep),
        OP(shr_r(16384, 15), 1, Keep),
        OP(shr_r(-16384, 15), 0, Keep),
        OP(shr_r(-16385, 15), -1, Keep),
        OP(shr_r(-32768, 15), -1, Keep),
        OP(shr_r(5, 16), 0, Keep),
        OP(shr_r(-1, 16), 0, Keep),
        OP(shr_r(1, -1), 2, Keep),
        OP(shr_r(16384, -1), 32767, Writes1),
        OP(L_shr_r(3, 1), 2, Keep),
        OP(L_shr_r(-3, 1), -1, Keep),
        OP(L_shr_r(-1, 32), 0, Keep),
        OP(L_shr_r(MAX_32, 32), 0, Keep),
        OP(L_shr_r(MIN_32, 32), 0, Keep),
        OP(L_shr_r(MIN_32, 31), -1, Keep),
        OP(L_shr_r(-1, 31), 0, Keep),
        OP(L_shr_r(MAX_32, 31), 1, Keep),
        OP(L_shr_r(-0x40000001, 31), -1, Keep),
        OP(L_shr_r(5, -2), 20, Keep),
        OP(L_shr_r(1, -31), MAX_32, Writes1),
    };
    checkCases(cases);
}

// A negative count shifts the other way, so shl(-5, -1) is a right shift and floors to -3. Left
// shifts raise Overflow only when the exact value does not fit: -1 times 2^15 is exactly -32768
// and keeps the flag, 1 times 2^15 is 32768 and saturates. Zero fits at any count, so shl(0, 100)
// stays 0 with the flag untouched.
TEST(BasicOpEdges, Shifts)
{
    static const std::array cases{
        OP(shl(1, 15), 32767, Writes1),
        OP(shl(-1, 15), -32768, Keep),
        OP(shl(0, 100), 0, Keep),
        OP(shl(-3, 20), -32768, Writes1),
        OP(shl(16384, 1), 32767, Writes1),
        OP(shl(-16384, 1), -32768, Keep),
        OP(shl(-16385, 1), -32768, Writes1),
        OP(shl(1, 16), 32767, Writes1),
        OP(shl(-32768, 16), -32768, Writes1),
        OP(shl(3, 14), 32767, Writes1),
        OP(shl(-5, -1), -3, Keep),
        OP(shl(-32768, -20), -1, Keep),
        OP(shl(5, -40), 0, Keep),
        OP(shl(-1, 32767), -32768, Writes1),
        OP(shr(-1, 1), -1, Keep),
        OP(shr(-7, 1), -4, Keep),
        OP(shr(-32768, 15), -1, Keep),
        OP(shr(-32768, 14), -2, Keep),
        OP(shr(5, 20), 0, Keep),
        OP(shr(-5, 20), -1, Keep),
        OP(shr(1, -3), 8, Keep),
        OP(shr(1, -15), 32767, Writes1),
        OP(shr(-1, -15), -32768, Keep),
        OP(shr(-1, -20), -32768, Writes1),
        OP(shr(5, -40), 32767, Writes1),
        OP(shr(0, -20), 0, Keep),
        OP(L_shl(0x20000000, 2), MAX_32, Writes1),
        OP(L_shl(-0x40000000, 1), MIN_32, Keep),
        OP(L_shl(-0x40000001, 1), MIN_32, Writes1),
        OP(L_shl(0x3fffffff, 1), 0x7ffffffe, Keep),
        OP(L_shl(1, 31), MAX_32, Writes1),
        OP(L_shl(-1, 31), MIN_32, Keep),
        OP(L_shl(-1, 32), MIN_32, Writes1),
        OP(L_shl(MIN_32, 1), MIN_32, Writes1),
        OP(L_shl(0, 100), 0, Keep),
        OP(L_shl(8, -2), 2, Keep),
        OP(L_shl(-1, -40), -1, Keep),
        OP(L_shr(-1, 40), -1, Keep),
        OP(L_shr(5, 31), 0, Keep),
        OP(L_shr(-5, 1), -3, Keep),
        OP(L_shr(MIN_32, 30), -2, Keep),
        OP(L_shr(1, -31), MAX_32, Writes1),
        OP(L_shr(-1, -31), MIN_32, Keep),
        OP(L_shr(-1, -40), MIN_32, Writes1),
        OP(L_shr(MAX_32, -32767), MAX_32, Writes1),
        // The count -32768 has no 16-bit negation: it shifts by 32768 the other
        // way (sign fill or saturation) instead of bouncing between the two.
        OP(shl(-5, MIN_16), -1, Keep),
        OP(shr(5, MIN_16), 32767, Writes1),
        OP(L_shl(5, MIN_16), 0, Keep),
        OP(L_shr(-5, MIN_16), MIN_32, Writes1),
    };
    checkCases(cases);
}

// The count is how far the value can be shifted left and still fit: norm_s(1) is 14 because 1 <<
// 14 is 16384 and one more step leaves the range, while -1 reaches -32768 after 15 steps. Zero
// would fit for any shift and is defined as 0.
TEST(BasicOpEdges, NormalisationCounts)
{
    static const std::array cases{
        OP(norm_s(0), 0, Keep),           OP(norm_s(-1), 15, Keep),        OP(norm_s(1), 14, Keep),
        OP(norm_s(2), 13, Keep),          OP(norm_s(-2), 14, Keep),        OP(norm_s(16383), 1, Keep),
        OP(norm_s(16384), 0, Keep),       OP(norm_s(-16384), 1, Keep),     OP(norm_s(-16385), 0, Keep),
        OP(norm_s(-32768), 0, Keep),      OP(norm_s(32767), 0, Keep),      OP(norm_l(0), 0, Keep),
        OP(norm_l(-1), 31, Keep),         OP(norm_l(1), 30, Keep),         OP(norm_l(0x8000), 15, Keep),
        OP(norm_l(0x3fffffff), 1, Keep),  OP(norm_l(0x40000000), 0, Keep), OP(norm_l(-0x40000000), 1, Keep),
        OP(norm_l(-0x40000001), 0, Keep), OP(norm_l(MIN_32), 0, Keep),     OP(norm_l(MAX_32), 0, Keep),
    };
    checkCases(cases);
}

// Inside 0 < a < b the quotient writes Overflow = 0 through add; outside it
// the loop runs unchecked, and it never saturates.
TEST(BasicOpEdges, DivisionInsideAndOutsideItsDomain)
{
    // The rows outside the domain follow a pattern: a > b gives 32767 and writes 0, equal nonzero
    // operands give 32767 and keep the flag, and a < b with a not positive gives 0 and keeps the
    // flag. A zero divisor is no exception, as 4 / 0 gives 32767 and 0 / 0 gives 0. Inside the
    // domain the quotient is truncated: 32768 / 3 becomes 10922.
    static const std::array cases{
        OP(div_s(1, 2), 16384, Writes0),
        OP(div_s(1, 3), 10922, Writes0),
        OP(div_s(2, 3), 21845, Writes0),
        OP(div_s(16384, 32767), 16384, Writes0),
        OP(div_s(32766, 32767), 32766, Writes0),
        OP(div_s(1, 32767), 1, Writes0),
        OP(div_s(100, 300), 10922, Writes0),
        OP(div_s(5, 5), 32767, Keep),
        OP(div_s(0, 7), 0, Keep),
        OP(div_s(0, 0), 0, Keep),
        OP(div_s(3, 2), 32767, Writes0),
        OP(div_s(4, 0), 32767, Writes0),
        OP(div_s(32767, 1), 32767, Writes0),
        OP(div_s(-5, 10), 0, Keep),
        OP(div_s(-32768, 32767), 0, Keep),
        OP(div_s(-1, 0), 0, Keep),
        OP(div_s(-10, -5), 0, Keep),
        OP(div_s(-5, -10), 32767, Writes0),
        OP(div_s(5, -10), 32767, Writes0),
        OP(div_s(1, -1), 32767, Writes0),
        OP(div_s(32767, -32768), 32767, Writes0),
        OP(div_s(-32768, -32768), 32767, Keep),
    };
    checkCases(cases);
}

// The calls form one sequence in which each flag check depends on what the earlier calls left
// behind, so they cannot be reordered or split without changing what is tested.
TEST(BasicOpFlags, SaturateClearsWhatOnlySettingOperatorsLeaveAlone)
{
    // The flag outlives a test, so whatever an earlier test left in this thread has to be removed
    // first.
    Overflow = 0;
    EXPECT_EQ(add(32767, 1), 32767);
    EXPECT_EQ(Overflow, 1);
    EXPECT_EQ(add(1, 1), 2);
    EXPECT_EQ(Overflow, 0);

    // Sets the flag to 1, after which four operators run without saturating. The check after them
    // still expects 1, and only the mult_r that follows brings it back to 0.
    EXPECT_EQ(L_add(MAX_32, 1), MAX_32);
    EXPECT_EQ(Overflow, 1);
    EXPECT_EQ(L_add(1, 1), 2);
    EXPECT_EQ(shl(1, 1), 2);
    EXPECT_EQ(round(0x8000), 1);
    EXPECT_EQ(mac_r(0, 16384, 16384), 8192);
    EXPECT_EQ(Overflow, 1) << "operators that only set Overflow must not clear it";
    EXPECT_EQ(mult_r(1, 16384), 1);
    EXPECT_EQ(Overflow, 0);
}

// ---------------------------------------------------------------------------
// Carry operators: every branch of the flag logic, Carry in 0 and 1.

struct CarryCase {
    // The first operand, or the accumulator for L_macNs and L_msuNs. For those two, `b` holds both
    // factors packed into one word, so that all four carry operators fit the same row layout.
    Word32 a;
    Word32 b;
    Flag carryIn;
    Word32 result;
    Ov overflow;
    // The value of Carry after the call. Unlike Overflow it has no Keep: a row where the operator
    // leaves Carry alone looks the same as one where it writes back the value it found.
    Flag carryOut;
};

// Runs every row under both Overflow presets and compares the result and both flags. `op` takes
// two Word32 arguments, so operators with three need an adapter.
template <std::size_t N, typename Op>
void checkCarryCases(const char* name, const std::array<CarryCase, N>& cases, Op op)
{
    for (const CarryCase& c : cases) {
        for (Flag preset : {0, 1}) {
            Overflow = preset;
            // Set again for each preset, because the call replaces it: {-1, -1} with carry 0
            // leaves Carry at 1, and the second pass would otherwise compute -1 instead of -2.
            Carry = c.carryIn;
            EXPECT_EQ(op(c.a, c.b), c.result) << name << "(" << c.a << ", " << c.b << ") Carry " << c.carryIn;
            EXPECT_EQ(Overflow, overflowAfter(c.overflow, preset))
                << name << "(" << c.a << ", " << c.b << ") Carry " << c.carryIn << " Overflow preset " << preset;
            EXPECT_EQ(Carry, c.carryOut) << name << "(" << c.a << ", " << c.b << ") Carry " << c.carryIn;
        }
    }
}

constexpr Ov K = Ov::Keep;
constexpr Ov W0 = Ov::Writes0;
constexpr Ov W1 = Ov::Writes1;

// The result is a + b + Carry wrapped to 32 bits, never clamped: MAX_32 + 1 gives MIN_32. In these
// rows Carry out is the unsigned carry from bit 31, so 5 + (-3) sets it and -5 + 3 does not. The
// Overflow verdict on a + b stands even when the carry brings the sum back: MIN_32 + (-1) + 1 is
// MIN_32, yet the row expects 1.
TEST(BasicOpCarry, AddWithCarry)
{
    // The length is written out here. A surplus row does not compile, and a missing one leaves a
    // zeroed row that expects Keep, which fails under preset 1 because 0 + 0 writes Overflow = 0.
    static constexpr std::array<CarryCase, 38> cases{{
        {1, 2, 0, 3, W0, 0},
        {0, 0, 0, 0, W0, 0},
        {-1, -1, 0, -2, W0, 1},
        {1, -1, 0, 0, W0, 1},
        {-1, 1, 0, 0, W0, 1},
        {-1, 0, 0, -1, W0, 0},
        {5, -3, 0, 2, W0, 1},
        {-5, 3, 0, -2, W0, 0},
        {MAX_32, 0, 0, MAX_32, W0, 0},
        {MAX_32, 1, 0, MIN_32, W1, 0},
        {MAX_32, MAX_32, 0, -2, W1, 0},
        {MIN_32, -1, 0, MAX_32, W1, 1},
        {MIN_32, MIN_32, 0, 0, W1, 1},
        {MAX_32, MIN_32, 0, -1, W0, 0},
        {0x40000000, 0x40000000, 0, MIN_32, W1, 0},
        {-0x40000000, -0x40000000, 0, MIN_32, W0, 1},
        {0x3fffffff, 0x40000000, 0, MAX_32, W0, 0},
        {MAX_32, -1, 0, 0x7ffffffe, W0, 1},
        {0, -1, 0, -1, W0, 0},
        {1, 2, 1, 4, W0, 0},
        {0, 0, 1, 1, W0, 0},
        {-1, -1, 1, -1, W0, 1},
        {1, -1, 1, 1, W0, 1},
        {-1, 1, 1, 1, W0, 1},
        {-1, 0, 1, 0, W0, 1},
        {5, -3, 1, 3, W0, 1},
        {-5, 3, 1, -1, W0, 0},
        {MAX_32, 0, 1, MIN_32, W1, 0},
        {MAX_32, 1, 1, -0x7fffffff, W1, 0},
        {MAX_32, MAX_32, 1, -1, W1, 0},
        {MIN_32, -1, 1, MIN_32, W1, 1},
        {MIN_32, MIN_32, 1, 1, W1, 1},
        {MAX_32, MIN_32, 1, 0, W0, 1},
        {0x40000000, 0x40000000, 1, -0x7fffffff, W1, 0},
        {-0x40000000, -0x40000000, 1, -0x7fffffff, W0, 1},
        {0x3fffffff, 0x40000000, 1, MIN_32, W1, 0},
        {MAX_32, -1, 1, MAX_32, W0, 1},
        {0, -1, 1, 0, W0, 1},
    }};
    checkCarryCases("L_add_c", cases, [](Word32 a, Word32 b) { return L_add_c(a, b); });
}

// The result is a - b - 1 + Carry wrapped to 32 bits, so Carry 1 means no borrow: 5 - 3 gives 1
// with Carry 0 and 2 with Carry 1. The flag columns follow the operator's own branches and cannot
// be derived from a plain borrow rule: with Carry 1, 0 - 0 expects Carry 0 while 1 - 1 expects 1,
// and several rows leave Overflow untouched.
TEST(BasicOpCarry, SubtractWithBorrow)
{
    static constexpr std::array<CarryCase, 40> cases{{
        {5, 3, 0, 1, W0, 1},
        {3, 5, 0, -3, K, 0},
        {0, 0, 0, -1, K, 0},
        {1, 1, 0, -1, K, 0},
        {-1, -1, 0, -1, K, 0},
        {0, 1, 0, -2, K, 0},
        {0, -1, 0, 0, K, 0},
        {-1, 1, 0, -3, K, 0},
        {1, -1, 0, 1, K, 0},
        {MIN_32, 1, 0, 0x7ffffffe, W1, 1},
        {MAX_32, -1, 0, MAX_32, W1, 0},
        {0, MIN_32, 0, MAX_32, W1, 0},
        {1, MIN_32, 0, MIN_32, W1, 0},
        {-1, MIN_32, 0, 0x7ffffffe, W0, 1},
        {MIN_32, MIN_32, 0, -1, K, 0},
        {MIN_32, 0, 0, MAX_32, W1, 0},
        {MAX_32, MAX_32, 0, -1, K, 0},
        {-1, MAX_32, 0, MAX_32, W1, 0},
        {MAX_32, MIN_32, 0, -2, W1, 0},
        {-2, MAX_32, 0, 0x7ffffffe, W1, 1},
        {5, 3, 1, 2, W0, 1},
        {3, 5, 1, -2, W0, 0},
        {0, 0, 1, 0, W0, 0},
        {1, 1, 1, 0, W0, 1},
        {-1, -1, 1, 0, W0, 1},
        {0, 1, 1, -1, W0, 0},
        {0, -1, 1, 1, W0, 0},
        {-1, 1, 1, -2, W0, 1},
        {1, -1, 1, 2, W0, 0},
        {MIN_32, 1, 1, MAX_32, W1, 1},
        {MAX_32, -1, 1, MIN_32, W1, 0},
        {0, MIN_32, 1, MIN_32, K, 0},
        {1, MIN_32, 1, -0x7fffffff, W1, 0},
        {-1, MIN_32, 1, MAX_32, K, 0},
        {MIN_32, MIN_32, 1, 0, K, 0},
        {MIN_32, 0, 1, MIN_32, W0, 0},
        {MAX_32, MAX_32, 1, 0, W0, 1},
        {-1, MAX_32, 1, MIN_32, W0, 1},
        {MAX_32, MIN_32, 1, -1, W1, 0},
        {-2, MAX_32, 1, MAX_32, W1, 1},
    }};
    checkCarryCases("L_sub_c", cases, [](Word32 a, Word32 b) { return L_sub_c(a, b); });
}

// L_macNs / L_msuNs: the second argument packs the two Word16 factors.
Word32 packFactors(Word16 a, Word16 b)
{
    // Both halves pass through uint16_t to stop sign extension: packFactors(1, -1) must be
    // 0x0001ffff, but a sign-extended -1 would set the whole upper half and lose the first factor.
    // The shift is done unsigned, so a negative first factor cannot overflow a signed type.
    return static_cast<Word32>(static_cast<std::uint32_t>(static_cast<std::uint16_t>(a)) << 16 |
                               static_cast<std::uint16_t>(b));
}

// Gives L_macNs the two-argument form that checkCarryCases calls. Unpacking runs after the flags
// are preset, which does no harm to Overflow because extract_h and extract_l keep it.
Word32 macNsPacked(Word32 L, Word32 ab)
{
    return L_macNs(L, extract_h(ab), extract_l(ab));
}

Word32 msuNsPacked(Word32 L, Word32 ab)
{
    return L_msuNs(L, extract_h(ab), extract_l(ab));
}

TEST(BasicOpCarry, MultiplyAccumulateWithoutSaturation)
{
    // The packed pairs are named for their fractional product. The operators double it: 2 * 16384
    // * 16384 is 0x20000000, a quarter of 2^31, and the pair (1, 1) contributes 2. For `most` the
    // doubled product is 2^31, which is clamped to MAX_32 before it is accumulated.
    const Word32 quarter = packFactors(16384, 16384);
    const Word32 one = packFactors(1, 1);
    const Word32 minusOne = packFactors(-1, 1);
    const Word32 most = packFactors(-32768, -32768);
    const Word32 zero = packFactors(0, 0);
    const std::array<CarryCase, 10> macCases{{
        {0, quarter, 0, 0x20000000, W0, 0},
        {MAX_32, one, 0, -0x7fffffff, W1, 0},
        // L_mult saturates, but L_add_c's own verdict overwrites Overflow.
        {0, most, 0, MAX_32, W0, 0},
        {-1, one, 0, 1, W0, 1},
        {MIN_32, minusOne, 0, 0x7ffffffe, W1, 1},
        {0, quarter, 1, 0x20000001, W0, 0},
        {MAX_32, one, 1, -0x7ffffffe, W1, 0},
        {0, most, 1, MIN_32, W1, 0},
        {-1, one, 1, 2, W0, 1},
        {MIN_32, minusOne, 1, MAX_32, W1, 1},
    }};
    checkCarryCases("L_macNs", macCases, macNsPacked);

    const Word32 five = 5;
    // Subtraction also takes the borrow: 5 - 2 - 1 is 2 with Carry 0, and 3 with Carry 1. With
    // `most` the clamped product gives 0 - MAX_32 - 1, which is exactly MIN_32.
    const std::array<CarryCase, 10> msuCases{{
        {0, quarter, 0, -0x20000001, K, 0},
        {MIN_32, one, 0, 0x7ffffffd, W1, 1},
        {0, most, 0, MIN_32, W1, 0},
        {five, one, 0, 2, W0, 1},
        {0, zero, 0, -1, K, 0},
        {0, quarter, 1, -0x20000000, W0, 0},
        {MIN_32, one, 1, 0x7ffffffe, W1, 1},
        {0, most, 1, -0x7fffffff, W0, 0},
        {five, one, 1, 3, W0, 1},
        {0, zero, 1, 0, W0, 0},
    }};
    checkCarryCases("L_msuNs", msuCases, msuNsPacked);
}

// ---------------------------------------------------------------------------
// Property checks against exact 64-bit models.

constexpr std::int64_t kMin16 = -32768;
// The bounds are 64-bit so that sums and doubled products of the arguments can be compared with
// them before anything is clamped.
constexpr std::int64_t kMax16 = 32767;
constexpr std::int64_t kMin32 = -2147483648LL;
constexpr std::int64_t kMax32 = 2147483647LL;

// Callers compare the result with the input to learn whether the model saturated: 32768 comes back
// as 32767 and differs, 32767 comes back unchanged.
std::int64_t clampTo(std::int64_t v, std::int64_t lo, std::int64_t hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

// floor(v / 2^n) for any n >= 0.
std::int64_t floorShift(std::int64_t v, int n)
{
    // Shifting a 64-bit value by 64 or more is undefined, so large counts return the sign fill
    // directly. Below that the arithmetic shift rounds down: -5 by 1 gives -3.
    return n >= 63 ? (v < 0 ? -1 : 0) : v >> n;
}

// v * 2^n for any n >= 0, exact (128 bits hold every 32-bit v times 2^64).
__int128 timesPow2(std::int64_t v, int n)
{
    // Counts above 64 are cut to 64 because the shift itself has to stay below 128. The verdict
    // does not change: any nonzero v times 2^64 is already far outside the 32-bit range, and zero
    // stays zero.
    return static_cast<__int128>(v) * (static_cast<__int128>(1) << (n > 64 ? 64 : n));
}

// Largest k <= maxCount for which v * 2^k still fits in [lo, hi]: the normalisation count.
Word16 redundantSignBits(std::int64_t v, int maxCount, std::int64_t lo, std::int64_t hi)
{
    // Zero fits after any shift, so the loop would run to maxCount and return 15 or 31 where the
    // operators give 0.
    if (v == 0) {
        return 0;
    }
    int k = 0;
    // int64{2} << k is 2^(k + 1), so the test asks whether one more step would still fit. For v =
    // 2 in 16 bits, k climbs to 13, where 2 * 2^13 = 16384 fits and 2 * 2^14 = 32768 does not.
    while (k < maxCount && v * (std::int64_t{2} << k) >= lo && v * (std::int64_t{2} << k) <= hi) {
        ++k;
    }
    return static_cast<Word16>(k);
}

// Random arguments, a quarter of them from a set of boundary values.
class Arguments {
public:
    Word16 w16()
    {
        static constexpr std::array<Word16, 14> edges{0,      1,      -1,    2,     -2,     16383,  16384,
                                                      -16384, -16385, 32766, 32767, -32767, -32768, 0x4000};
        if (pick_(rng_) == 0) {
            return edges[index_(rng_) % edges.size()];
        }
        // Keeps the low 16 bits of the generator's 32, so any Word16 can come up, -32768 included.
        return static_cast<Word16>(rng_());
    }
    Word32 w32()
    {
        static constexpr std::array<Word32, 14> edges{0,           1,           -1,         0x3fffffff, 0x40000000,
                                                      -0x40000000, -0x40000001, 0x7fff8000, 0x7fff7fff, 0x8000,
                                                      -0x8000,     MAX_32,      MIN_32,     MAX_32 - 1};
        // A quarter of the draws are boundary values, a quarter are shifted down and half are raw
        // 32-bit words.
        switch (pick_(rng_)) {
        case 0:
            return edges[index_(rng_) % edges.size()];
        case 1:
            // The random right shift spreads the magnitudes: a shift of 24 leaves -128 to 127. Raw
            // words are almost always large, so small accumulators and high normalisation counts
            // would hardly ever be tried without it.
            return static_cast<Word32>(static_cast<std::int32_t>(rng_()) >> (index_(rng_) % 32));
        default:
            return static_cast<Word32>(rng_());
        }
    }
    // Shift counts: mostly near the interesting range, sometimes anywhere.
    Word16 count()
    {
        if (pick_(rng_) == 0) {
            return static_cast<Word16>(rng_() | 1u);  // odd, so never -32768
        }
        // Gives -40 to 40, which crosses the 16-bit and the 32-bit width in both directions.
        return static_cast<Word16>(static_cast<int>(index_(rng_) % 81) - 40);
    }
    Flag flag() { return static_cast<Flag>(rng_() & 1u); }

private:
    // The seed is fixed and each test makes its own Arguments, so a failure repeats on the next
    // run with the same standard library. The draws share one generator: adding or reordering a
    // draw in a test changes all the values after it.
    std::mt19937 rng_{20240611u};
    std::uniform_int_distribution<int> pick_{0, 3};
    std::uniform_int_distribution<unsigned> index_{0, 1u << 20};
};

constexpr int kRandomCalls = 100000;

// Runs `call` and checks the result and Overflow against the model's exact
// value: `saturating` tells whether the model clamped. Operators built on
// saturate write 0 otherwise; the others leave the preset value.
template <typename Call>
bool agrees(Call call, std::int64_t expected, bool saturating, bool writesZero, Flag preset, const char* what,
            std::int64_t x, std::int64_t y)
{
    // Preset directly before the call, since the previous operator under test may have changed the
    // flag. `x` and `y` serve only the failure message and need not be the operator's real
    // arguments.
    Overflow = preset;
    const std::int64_t got = call();
    const Flag expectedFlag = saturating ? 1 : (writesZero ? 0 : preset);
    if (got != expected || Overflow != expectedFlag) {
        // Result and flag are reported together, and the false return lets callers stop at the
        // first mismatch instead of printing up to 100000 of them.
        ADD_FAILURE() << what << "(" << x << ", " << y << ") = " << got << " Overflow " << Overflow << ", expected "
                      << expected << " Overflow " << expectedFlag;
        return false;
    }
    return true;
}

TEST(BasicOpProperties, SixteenBitArithmeticEqualsClampedExactValues)
{
    Arguments args;
    for (int i = 0; i < kRandomCalls; ++i) {
        const Word16 a = args.w16();
        const Word16 b = args.w16();
        const Flag preset = args.flag();
        const std::int64_t sum = std::int64_t{a} + b;
        const std::int64_t diff = std::int64_t{a} - b;
        const std::int64_t prod = std::int64_t{a} * b;
        // Saturation is inferred from the clamp having moved the exact value, and writesZero is
        // true because these operators clear the flag whenever they do not saturate.
        const auto check16 = [&](auto call, std::int64_t exact, const char* what) {
            const std::int64_t clamped = clampTo(exact, kMin16, kMax16);
            return agrees(call, clamped, clamped != exact, true, preset, what, a, b);
        };
        // The argument for saturate is `a` in the upper half shifted down by 0 to 31 bits, which
        // lands on both sides of the 16-bit limits: a = 1 and a shift of 1 give 32768, which must
        // clamp and set the flag, while a shift of 2 gives 16384 and must clear it.
        const bool ok = check16([&] { return add(a, b); }, sum, "add") &&
            check16([&] { return sub(a, b); }, diff, "sub") &&
            check16([&] { return mult(a, b); }, floorShift(prod, 15), "mult") &&
            check16([&] { return mult_r(a, b); }, floorShift(prod + 0x4000, 15), "mult_r") &&
            check16([&] { return saturate(L_deposit_h(a) >> (b & 31)); }, (std::int64_t{a} * 65536) >> (b & 31),
                    "saturate");
        // The doubled product leaves the 32-bit range for one pair only, -32768 times -32768,
        // which gives 2^31. The edge value -32768 in w16() makes that pair turn up often enough.
        const std::int64_t doubled = clampTo(2 * prod, kMin32, kMax32);
        const bool ok32 =
            agrees([&] { return L_mult(a, b); }, doubled, doubled != 2 * prod, false, preset, "L_mult", a, b);
        // `saturating` is false even though the model clamps -32768 to 32767: negate and abs_s
        // limit the value without reporting it, so the preset must survive.
        const bool okUnary = agrees([&] { return negate(a); }, clampTo(-std::int64_t{a}, kMin16, kMax16), false, false,
                                    preset, "negate", a, 0) &&
            agrees([&] { return abs_s(a); }, clampTo(a < 0 ? -std::int64_t{a} : a, kMin16, kMax16), false, false,
                   preset, "abs_s", a, 0);
        if (!(ok && ok32 && okUnary)) {
            return;
        }
    }
}

TEST(BasicOpProperties, ThirtyTwoBitArithmeticEqualsClampedExactValues)
{
    Arguments args;
    for (int i = 0; i < kRandomCalls; ++i) {
        const Word32 L = args.w32();
        const Word32 M = args.w32();
        const Word16 a = args.w16();
        const Word16 b = args.w16();
        const Flag preset = args.flag();
        // `earlierSaturation` covers a clamp inside the product that the final sum no longer
        // shows: with L = -100 and both factors -32768 the sum is MAX_32 - 100, in range, yet
        // Overflow must be 1.
        const auto check32 = [&](auto call, std::int64_t exact, bool earlierSaturation, const char* what) {
            const std::int64_t clamped = clampTo(exact, kMin32, kMax32);
            return agrees(call, clamped, earlierSaturation || clamped != exact, false, preset, what, L, M);
        };
        const std::int64_t exactProduct = 2 * std::int64_t{a} * b;
        // The product is clamped before it is accumulated, as in the operators. Adding the exact
        // 2^31 to L = -1 would give MAX_32, one more than the expected 0x7ffffffe.
        const std::int64_t product = clampTo(exactProduct, kMin32, kMax32);
        const bool productSaturates = product != exactProduct;
        const std::int64_t macSum = std::int64_t{L} + product;
        const std::int64_t msuDiff = std::int64_t{L} - product;
        // The accumulator is clamped once more before the rounding constant is added. It is then
        // at least kMin32, so adding 0x8000 can only cross the upper bound, which is why the flag
        // conditions below compare the rounded value with kMax32 alone.
        const std::int64_t macRounded = clampTo(macSum, kMin32, kMax32) + 0x8000;
        const std::int64_t msuRounded = clampTo(msuDiff, kMin32, kMax32) + 0x8000;
        // mac_r and msu_r report saturation from any of three stages: the product, the
        // accumulation or the rounding. The extract_l model takes the low 16 bits and subtracts
        // 65536 if bit 15 is set, so 0xffff becomes -1. The && chain stops at the first operator
        // that disagrees.
        const bool ok = check32([&] { return L_add(L, M); }, std::int64_t{L} + M, false, "L_add") &&
            check32([&] { return L_sub(L, M); }, std::int64_t{L} - M, false, "L_sub") &&
            check32([&] { return L_mac(L, a, b); }, macSum, productSaturates, "L_mac") &&
            check32([&] { return L_msu(L, a, b); }, msuDiff, productSaturates, "L_msu") &&
            agrees([&] { return round(L); }, floorShift(clampTo(std::int64_t{L} + 0x8000, kMin32, kMax32), 16),
                   std::int64_t{L} + 0x8000 > kMax32, false, preset, "round", L, 0) &&
            agrees([&] { return mac_r(L, a, b); }, floorShift(clampTo(macRounded, kMin32, kMax32), 16),
                   productSaturates || macSum != clampTo(macSum, kMin32, kMax32) || macRounded > kMax32, false, preset,
                   "mac_r", L, std::int64_t{a} * b) &&
            agrees([&] { return msu_r(L, a, b); }, floorShift(clampTo(msuRounded, kMin32, kMax32), 16),
                   productSaturates || msuDiff != clampTo(msuDiff, kMin32, kMax32) || msuRounded > kMax32, false,
                   preset, "msu_r", L, std::int64_t{a} * b) &&
            agrees([&] { return L_negate(L); }, clampTo(-std::int64_t{L}, kMin32, kMax32), false, false, preset,
                   "L_negate", L, 0) &&
            agrees([&] { return L_abs(L); }, clampTo(L < 0 ? -std::int64_t{L} : L, kMin32, kMax32), false, false,
                   preset, "L_abs", L, 0) &&
            agrees([&] { return extract_h(L); }, floorShift(L, 16), false, false, preset, "extract_h", L, 0) &&
            agrees([&] { return extract_l(L); }, (std::int64_t{L} & 0xffff) - ((L & 0x8000) != 0 ? 65536 : 0), false,
                   false, preset, "extract_l", L, 0) &&
            agrees([&] { return L_deposit_h(a); }, std::int64_t{a} * 65536, false, false, preset, "L_deposit_h", a, 0);
        if (!ok) {
            return;
        }
    }
}

// Exact model of the four shifts and the two rounding shifts for any count.
struct ShiftModel {
    // The bounds select the 16-bit or the 32-bit operators. `value` and `saturated` hold the
    // outcome of the last call only, so each comparison has to come before the next shift.
    std::int64_t lo;
    std::int64_t hi;
    std::int64_t value;
    bool saturated = false;

    void left(std::int64_t v, int n)
    {
        const __int128 exact = timesPow2(v, n);
        // The comparison is made in 128 bits, and the cast to 64 is reached only for values
        // already known to lie within the bounds.
        value = exact < lo ? lo : (exact > hi ? hi : static_cast<std::int64_t>(exact));
        saturated = value != exact;
    }
    void right(std::int64_t v, int n)
    {
        value = floorShift(v, n);
        // Clears what an earlier left shift on the same model may have set, since a right shift
        // always fits.
        saturated = false;
    }
    void shift(std::int64_t v, int n, bool toLeft)
    {
        // Equal signs of direction and count mean a left shift: shl by 3 and shr by -3 both
        // multiply by 8, the other two combinations divide. `n` is an int, so negating -32768
        // gives 32768 without overflow.
        if (toLeft == (n >= 0)) {
            left(v, n >= 0 ? n : -n);
        } else {
            right(v, n >= 0 ? n : -n);
        }
    }
};

TEST(BasicOpProperties, ShiftsEqualExactScalingForAnyCount)
{
    Arguments args;
    for (int i = 0; i < kRandomCalls; ++i) {
        const Word16 a = args.w16();
        const Word32 L = args.w32();
        const Word16 n = args.count();
        const Flag preset = args.flag();

        ShiftModel m16{kMin16, kMax16, 0};
        ShiftModel m32{kMin32, kMax32, 0};
        m16.shift(a, n, true);
        bool ok = agrees([&] { return shl(a, n); }, m16.value, m16.saturated, false, preset, "shl", a, n);
        // This outcome is used twice: for n <= 0 neither branch below touches m16, and shr_r is
        // then checked against the plain shr value. The same holds for m32 and L_shr_r.
        m16.shift(a, n, false);
        ok = ok && agrees([&] { return shr(a, n); }, m16.value, m16.saturated, false, preset, "shr", a, n);
        m32.shift(L, n, true);
        ok = ok && agrees([&] { return L_shl(L, n); }, m32.value, m32.saturated, false, preset, "L_shl", L, n);
        m32.shift(L, n, false);
        ok = ok && agrees([&] { return L_shr(L, n); }, m32.value, m32.saturated, false, preset, "L_shr", L, n);

        // Rounding shifts: halves up for 1..width-1, no rounding for n <= 0, zero beyond.
        if (n > 15) {
            // Plain shr fills with the sign and would leave -1 for a negative value here, whereas
            // the rounding form gives 0.
            m16.value = 0;
            m16.saturated = false;
        } else if (n > 0) {
            // Adding half of the last place and then flooring sends halves upwards: for n = 1, 3
            // becomes (3 + 1) >> 1 = 2 and -3 becomes (-3 + 1) >> 1 = -1.
            m16.right(std::int64_t{a} + (std::int64_t{1} << (n - 1)), n);
        }
        ok = ok && agrees([&] { return shr_r(a, n); }, m16.value, m16.saturated, false, preset, "shr_r", a, n);
        if (n > 31) {
            m32.value = 0;
            m32.saturated = false;
        } else if (n > 0) {
            // The sum is formed in 64 bits because it can pass MAX_32: for MAX_32 and n = 31 it is
            // 2^31 - 1 + 2^30, which shifts down to 1.
            m32.right(std::int64_t{L} + (std::int64_t{1} << (n - 1)), n);
        }
        ok = ok && agrees([&] { return L_shr_r(L, n); }, m32.value, m32.saturated, false, preset, "L_shr_r", L, n);
        if (!ok) {
            return;
        }
    }
}

TEST(BasicOpProperties, NormalisationCountsEqualRedundantSignBits)
{
    // All 65536 values are tried. The counter is an int because a Word16 would never exceed 32767
    // and the loop would not end.
    for (int a = -32768; a <= 32767; ++a) {
        ASSERT_EQ(norm_s(static_cast<Word16>(a)), redundantSignBits(a, 15, kMin16, kMax16)) << a;
    }
    Arguments args;
    for (int i = 0; i < kRandomCalls; ++i) {
        const Word32 L = args.w32();
        ASSERT_EQ(norm_l(L), redundantSignBits(L, 31, kMin32, kMax32)) << L;
    }
    // Random words rarely hit exact powers of two, where the count changes. 2^k leaves 30 - k free
    // steps, and its negative has one more because -2^31 still fits: norm_l(1) is 30 and
    // norm_l(-1) is 31. k stops at 30, the highest power a Word32 can hold.
    for (int k = 0; k < 31; ++k) {
        const Word32 power = Word32{1} << k;
        EXPECT_EQ(norm_l(power), 30 - k) << power;
        EXPECT_EQ(norm_l(-power), redundantSignBits(-std::int64_t{power}, 31, kMin32, kMax32)) << -power;
    }
}

TEST(BasicOpProperties, DivisionIsTruncatedQuotientInsideItsDomain)
{
    Arguments args;
    for (int i = 0; i < kRandomCalls; ++i) {
        // abs_s turns -32768 into 32767, so both operands lie in 0 to 32767. Zeros are skipped
        // below, as the edge table covers them.
        const Word16 a = abs_s(args.w16());
        const Word16 b = abs_s(args.w16());
        if (a == 0 || b == 0) {
            continue;
        }
        // For a < b this is the truncated Q15 quotient, such as 32768 / 2 = 16384 for 1 / 2. For a
        // >= b the operator is expected to give the largest value instead of a quotient.
        const std::int64_t expected = a < b ? (std::int64_t{a} << 15) / b : kMax16;
        // Preset to 1 so that a write of 0 shows. Equal operands leave the flag alone, hence the 1
        // expected for a == b.
        Overflow = 1;
        ASSERT_EQ(div_s(a, b), expected) << a << " / " << b;
        ASSERT_EQ(Overflow, a == b ? 1 : 0) << a << " / " << b;
        ASSERT_EQ(div_s(negate(a), b), 0) << -a << " / " << b;
    }
}

// ---------------------------------------------------------------------------
// Each thread has its own flags: one thread keeps saturating while another
// keeps clearing, and neither ever sees the other's verdict.
TEST(BasicOpFlags, EachThreadSeesOnlyItsOwnFlags)
{
    // Both flags are set before the threads start, so that a new thread sharing or inheriting them
    // would read nonzero values.
    Overflow = 1;
    Carry = 1;
    constexpr int kRounds = 200000;
    // Holds both loops back until each thread has read its fresh flags, so neither loop can finish
    // before the other has started.
    std::latch start{2};
    std::atomic<int> saturatorMisses{0};
    std::atomic<int> clearerMisses{0};
    std::atomic<int> freshThreadFlags{0};

    std::thread saturator([&] {
        // Must come before the first operator call on this thread, which would overwrite the
        // initial flags. Both threads add to the same counter, so it is atomic.
        freshThreadFlags += Overflow + Carry;
        start.arrive_and_wait();
        int misses = 0;
        for (int i = 0; i < kRounds; ++i) {
            // 32767 plus 1 to 8 saturates on every round, so a 0 in Overflow would have come from
            // the clearing thread.
            if (add(32767, static_cast<Word16>(1 + (i & 7))) != MAX_16 || Overflow != 1) {
                ++misses;
            }
            // Cleared so that the 1 checked below must come from this L_add_c call: -1 + -1
            // carries out of bit 31.
            Carry = 0;
            static_cast<void>(L_add_c(-1, -1));
            misses += Carry == 1 ? 0 : 1;
        }
        saturatorMisses = misses;
    });
    std::thread clearer([&] {
        freshThreadFlags += Overflow + Carry;
        start.arrive_and_wait();
        int misses = 0;
        for (int i = 0; i < kRounds; ++i) {
            // Sums of 1 to 8 never saturate, so add must leave 0 here while the other thread keeps
            // writing 1.
            if (add(1, static_cast<Word16>(i & 7)) != 1 + (i & 7) || Overflow != 0) {
                ++misses;
            }
            static_cast<void>(L_add_c(1, 2));
            misses += Carry == 0 ? 0 : 1;
        }
        clearerMisses = misses;
    });
    // The lambdas capture locals by reference, so both threads have to end before those variables
    // are read or go out of scope.
    saturator.join();
    clearer.join();

    EXPECT_EQ(freshThreadFlags.load(), 0) << "a new thread starts with both flags 0";
    EXPECT_EQ(saturatorMisses.load(), 0);
    EXPECT_EQ(clearerMisses.load(), 0);
    EXPECT_EQ(Overflow, 1) << "other threads' operators must not touch this thread's flags";
    EXPECT_EQ(Carry, 1);
}

}  // namespace
}  // namespace morvox::fixedpoint

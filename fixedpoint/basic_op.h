// Saturating 16/32-bit fixed-point basic operators.
//
// Every fixed-point result of Morvox (the FFT and the compressor) is computed
// through these 34 operators so that it is reproducible bit for bit: an
// overflow saturates instead of wrapping, products round halves up and right
// shifts round toward minus infinity. Names, argument orders and results are
// those of the ETSI/ITU-T basic-operator set, with three deliberate choices:
//   - div_s checks nothing and runs its loop for any a, b;
//   - a negative shift count is handed, negated, to the opposite shift
//     without clamping (the count -32768 is outside the domain; here it
//     shifts by 32768, which is sign fill or saturation, never recursion);
//   - saturate (and so add, sub, mult, mult_r, div_s) writes Overflow = 0
//     when its argument fits, so those operators report only their own
//     verdict.
//
// Formats are the caller's choice; the usual ones are Q15 (Word16 v stands
// for v / 2^15) and Q31 (Word32 v stands for v / 2^31). L_mult turns two Q15
// values into their Q31 product, extract_h / round bring Q31 back to Q15.
//
// Flags: Overflow and Carry are diagnostic only; no result anywhere depends
// on them. They are kept per thread so that plug-in instances running on
// different host threads never race on them.
//
// Undefined behaviour is avoided throughout: wrap-around sums go through
// uint32_t, exact sums and shifts through int64_t, and shift counts are
// clamped before any shift by the type width or more. The operators live in
// a namespace so that `round` does not collide with the C library's.
#pragma once

#include <bit>
#include <cstdint>

// The flags use the initial-exec TLS model: a dlopen'd plug-in then gets its
// flags in the static TLS block when it is loaded, and the first block call
// on a new host thread never makes the loader allocate TLS lazily (which can
// take a lock and call malloc). Windows/mingw emulate TLS and have no such
// model, so the attribute is left out there and on compilers without it.
#if defined(_WIN32) || defined(__CYGWIN__)
#define MORVOX_TLS_INITIAL_EXEC
#elif defined(__has_cpp_attribute)
#if __has_cpp_attribute(gnu::tls_model)
#define MORVOX_TLS_INITIAL_EXEC [[gnu::tls_model("initial-exec")]]
#endif
#endif
#ifndef MORVOX_TLS_INITIAL_EXEC
#define MORVOX_TLS_INITIAL_EXEC
#endif

namespace morvox::fixedpoint {

using Word16 = std::int16_t;
using Word32 = std::int32_t;
using Flag = int;

inline constexpr Word16 MAX_16 = 0x7fff;
inline constexpr Word16 MIN_16 = -0x7fff - 1;
inline constexpr Word32 MAX_32 = 0x7fffffff;
inline constexpr Word32 MIN_32 = -0x7fffffff - 1;

// Set to 1 by every operator that saturates; saturate also writes 0 when its
// argument fits. 0 on every thread at start.
MORVOX_TLS_INITIAL_EXEC inline thread_local Flag Overflow = 0;
// Carry in and out of L_add_c / L_sub_c (and so L_macNs / L_msuNs).
MORVOX_TLS_INITIAL_EXEC inline thread_local Flag Carry = 0;

namespace detail {

// 32-bit two's-complement wrap of an exact sum, computed without signed overflow.
constexpr Word32 wrap32(std::uint32_t u) noexcept
{
    return static_cast<Word32>(u);
}

// Word16 a * 2^n for n >= 0; saturates to MAX_16/MIN_16 by the sign of a, Overflow = 1.
inline Word16 shlCount(Word16 a, int n) noexcept
{
    // Any a != 0 saturates from n = 16 on, and a * 2^16 still fits in 32 bits.
    const int k = n > 16 ? 16 : n;
    const Word32 r = static_cast<Word32>(a) * (Word32{1} << k);
    if (r > MAX_16 || r < MIN_16) {
        Overflow = 1;
        return a > 0 ? MAX_16 : MIN_16;
    }
    return static_cast<Word16>(r);
}

// Word16 a >> n for n >= 0, arithmetic (floor); n >= 15 gives the sign fill.
constexpr Word16 shrCount(Word16 a, int n) noexcept
{
    return static_cast<Word16>(a >> (n > 15 ? 15 : n));
}

// Word32 L * 2^n for n >= 0; saturates to MAX_32/MIN_32 by the sign of L, Overflow = 1.
inline Word32 lShlCount(Word32 L, int n) noexcept
{
    // Any L != 0 saturates from n = 32 on, and L * 2^32 still fits in 64 bits.
    const int k = n > 32 ? 32 : n;
    const std::int64_t r = static_cast<std::int64_t>(L) * (std::int64_t{1} << k);
    if (r > MAX_32) {
        Overflow = 1;
        return MAX_32;
    }
    if (r < MIN_32) {
        Overflow = 1;
        return MIN_32;
    }
    return static_cast<Word32>(r);
}

// Word32 L >> n for n >= 0, arithmetic (floor); n >= 31 gives the sign fill.
constexpr Word32 lShrCount(Word32 L, int n) noexcept
{
    return L >> (n > 31 ? 31 : n);
}

}  // namespace detail

// 32 -> 16 bits: L clamped to MIN_16..MAX_16; Overflow = 1 when clamped, else 0.
inline Word16 saturate(Word32 L) noexcept
{
    const Word32 clamped = L > MAX_16 ? MAX_16 : (L < MIN_16 ? MIN_16 : L);
    Overflow = clamped != L ? 1 : 0;
    return static_cast<Word16>(clamped);
}

// 16 + 16 -> 16 bits, saturated (Overflow as saturate).
inline Word16 add(Word16 a, Word16 b) noexcept
{
    return saturate(Word32{a} + b);
}

// 16 - 16 -> 16 bits, saturated (Overflow as saturate).
inline Word16 sub(Word16 a, Word16 b) noexcept
{
    return saturate(Word32{a} - b);
}

// |a| in 16 bits; abs_s(-32768) = 32767 without touching Overflow.
constexpr Word16 abs_s(Word16 a) noexcept
{
    return a == MIN_16 ? MAX_16 : static_cast<Word16>(a < 0 ? -a : a);
}

// 16 bits a << n, saturated to MAX_16/MIN_16 (Overflow = 1); n < 0 is shr(a, -n).
inline Word16 shl(Word16 a, Word16 n) noexcept
{
    return n < 0 ? detail::shrCount(a, -static_cast<int>(n)) : detail::shlCount(a, n);
}

// 16 bits a >> n arithmetic (floor), n >= 15 gives 0 or -1; n < 0 is shl(a, -n).
inline Word16 shr(Word16 a, Word16 n) noexcept
{
    return n < 0 ? detail::shlCount(a, -static_cast<int>(n)) : detail::shrCount(a, n);
}

// Q15 x Q15 -> Q15: (a * b) >> 15 truncated, saturated (only -32768 * -32768).
inline Word16 mult(Word16 a, Word16 b) noexcept
{
    return saturate((Word32{a} * b) >> 15);
}

// Q15 x Q15 -> Q31: 2 * a * b; -32768 * -32768 saturates to MAX_32 with Overflow = 1.
inline Word32 L_mult(Word16 a, Word16 b) noexcept
{
    const Word32 p = Word32{a} * b;
    if (p == 0x40000000) {
        Overflow = 1;
        return MAX_32;
    }
    return p * 2;
}

// -a in 16 bits; negate(-32768) = 32767 without touching Overflow.
constexpr Word16 negate(Word16 a) noexcept
{
    return a == MIN_16 ? MAX_16 : static_cast<Word16>(-a);
}

// 32 -> 16 bits: the upper half, L >> 16.
constexpr Word16 extract_h(Word32 L) noexcept
{
    return static_cast<Word16>(L >> 16);
}

// 32 -> 16 bits: the lower half, modulo 2^16.
constexpr Word16 extract_l(Word32 L) noexcept
{
    return static_cast<Word16>(L);
}

// 32 + 32 -> 32 bits, saturated to MAX_32/MIN_32 (Overflow = 1 only when saturated).
inline Word32 L_add(Word32 a, Word32 b) noexcept
{
    const std::int64_t s = std::int64_t{a} + b;
    if (s > MAX_32) {
        Overflow = 1;
        return MAX_32;
    }
    if (s < MIN_32) {
        Overflow = 1;
        return MIN_32;
    }
    return static_cast<Word32>(s);
}

// 32 - 32 -> 32 bits, saturated to MAX_32/MIN_32 (Overflow = 1 only when saturated).
inline Word32 L_sub(Word32 a, Word32 b) noexcept
{
    const std::int64_t d = std::int64_t{a} - b;
    if (d > MAX_32) {
        Overflow = 1;
        return MAX_32;
    }
    if (d < MIN_32) {
        Overflow = 1;
        return MIN_32;
    }
    return static_cast<Word32>(d);
}

// Q31 -> Q15 rounded: extract_h(L_add(L, 0x8000)), halves up; L >= 0x7fff8000 gives 32767, Overflow = 1.
inline Word16 round(Word32 L) noexcept
{
    return extract_h(L_add(L, 0x8000));
}

// 32 + 2*16*16 -> 32 bits: L_add(L, L_mult(a, b)), saturated at each step.
inline Word32 L_mac(Word32 L, Word16 a, Word16 b) noexcept
{
    return L_add(L, L_mult(a, b));
}

// 32 - 2*16*16 -> 32 bits: L_sub(L, L_mult(a, b)), saturated at each step.
inline Word32 L_msu(Word32 L, Word16 a, Word16 b) noexcept
{
    return L_sub(L, L_mult(a, b));
}

// 32 + 32 + Carry -> 32 bits, wrapping; writes Carry always and Overflow on every path.
inline Word32 L_add_c(Word32 a, Word32 b) noexcept
{
    const Flag carryIn = Carry;
    const auto ua = static_cast<std::uint32_t>(a);
    const auto ub = static_cast<std::uint32_t>(b);
    const Word32 out = detail::wrap32(ua + ub + static_cast<std::uint32_t>(carryIn));
    const Word32 t = detail::wrap32(ua + ub);  // the sum without the incoming carry

    Flag carry = 0;
    if (a > 0 && b > 0 && t < 0) {
        Overflow = 1;
    } else if (a < 0 && b < 0) {
        Overflow = t >= 0 ? 1 : 0;
        carry = 1;
    } else if ((a ^ b) < 0 && t >= 0) {
        Overflow = 0;
        carry = 1;
    } else {
        Overflow = 0;
    }

    if (carryIn != 0) {
        // The published flag logic: a carry-in that pushes a + b over MAX_32 is
        // flagged as overflow, and one that takes a + b = -1 to 0 carries out.
        if (t == MAX_32) {
            Overflow = 1;
        } else if (t == -1) {
            carry = 1;
        }
    }
    Carry = carry;
    return out;
}

// 32 - 32 with borrow -> 32 bits, wrapping: Carry = 1 gives a - b, Carry = 0 gives a - b - 1.
inline Word32 L_sub_c(Word32 a, Word32 b) noexcept
{
    const auto ua = static_cast<std::uint32_t>(a);
    const auto ub = static_cast<std::uint32_t>(b);
    if (Carry != 0) {
        Carry = 0;
        if (b != MIN_32) {
            return L_add_c(a, -b);  // runs with Carry = 0
        }
        // -MIN_32 does not exist: a - MIN_32 wraps to a + 2^31.
        if (a > 0) {
            Overflow = 1;
        }
        return detail::wrap32(ua - ub);
    }

    const Word32 t = detail::wrap32(ua - ub);
    Flag carry = 0;
    if (t < 0 && a > 0 && b < 0) {
        Overflow = 1;
    } else if (t > 0 && a < 0 && b > 0) {
        Overflow = 1;
        carry = 1;
    } else if (t > 0 && (a ^ b) >= 0 && a != b) {
        Overflow = 0;
        carry = 1;
    }
    if (t == MIN_32) {
        Overflow = 1;
    }
    Carry = carry;
    return detail::wrap32(ua - ub - 1u);
}

// 32 + 2*16*16 + Carry -> 32 bits without saturation: L_add_c(L, L_mult(a, b)).
inline Word32 L_macNs(Word32 L, Word16 a, Word16 b) noexcept
{
    return L_add_c(L, L_mult(a, b));
}

// 32 - 2*16*16 with borrow -> 32 bits without saturation: L_sub_c(L, L_mult(a, b)).
inline Word32 L_msuNs(Word32 L, Word16 a, Word16 b) noexcept
{
    return L_sub_c(L, L_mult(a, b));
}

// -L in 32 bits; L_negate(MIN_32) = MAX_32 without touching Overflow.
constexpr Word32 L_negate(Word32 L) noexcept
{
    return L == MIN_32 ? MAX_32 : -L;
}

// Q15 x Q15 -> Q15 rounded: (a * b + 0x4000) >> 15, halves up, saturated (only -32768 * -32768).
inline Word16 mult_r(Word16 a, Word16 b) noexcept
{
    return saturate((Word32{a} * b + 0x4000) >> 15);
}

// 32 bits L << n, saturated to MAX_32/MIN_32 (Overflow = 1); n <= 0 is L_shr(L, -n).
inline Word32 L_shl(Word32 L, Word16 n) noexcept
{
    return n <= 0 ? detail::lShrCount(L, -static_cast<int>(n)) : detail::lShlCount(L, n);
}

// 32 bits L >> n arithmetic (floor), n >= 31 gives 0 or -1; n < 0 is L_shl(L, -n).
inline Word32 L_shr(Word32 L, Word16 n) noexcept
{
    return n < 0 ? detail::lShlCount(L, -static_cast<int>(n)) : detail::lShrCount(L, n);
}

// 16 bits a >> n rounded, halves up; n > 15 gives 0; n <= 0 is shr(a, n) without rounding.
inline Word16 shr_r(Word16 a, Word16 n) noexcept
{
    if (n > 15) {
        return 0;
    }
    if (n <= 0) {
        return shr(a, n);
    }
    return static_cast<Word16>((Word32{a} + (Word32{1} << (n - 1))) >> n);
}

// 32 + 2*16*16 -> 16 bits: round(L_mac(L, a, b)), halves up, saturated at each step.
inline Word16 mac_r(Word32 L, Word16 a, Word16 b) noexcept
{
    return extract_h(L_add(L_mac(L, a, b), 0x8000));
}

// 32 - 2*16*16 -> 16 bits: round(L_msu(L, a, b)), halves up, saturated at each step.
inline Word16 msu_r(Word32 L, Word16 a, Word16 b) noexcept
{
    return extract_h(L_add(L_msu(L, a, b), 0x8000));
}

// 16 -> 32 bits: a in the upper half, lower half zero (a * 65536).
constexpr Word32 L_deposit_h(Word16 a) noexcept
{
    return Word32{a} * 65536;
}

// 16 -> 32 bits: a sign-extended.
constexpr Word32 L_deposit_l(Word16 a) noexcept
{
    return a;
}

// 32 bits L >> n rounded, halves up; n > 31 gives 0; n <= 0 is L_shr(L, n) without rounding.
inline Word32 L_shr_r(Word32 L, Word16 n) noexcept
{
    if (n > 31) {
        return 0;
    }
    if (n <= 0) {
        return L_shr(L, n);
    }
    return static_cast<Word32>((std::int64_t{L} + (std::int64_t{1} << (n - 1))) >> n);
}

// |L| in 32 bits; L_abs(MIN_32) = MAX_32 without touching Overflow.
constexpr Word32 L_abs(Word32 L) noexcept
{
    return L == MIN_32 ? MAX_32 : (L < 0 ? -L : L);
}

// Left shifts (0..15) that bring a, or ~a when negative, to 0x4000 or above; 0 for 0, 15 for -1.
constexpr Word16 norm_s(Word16 a) noexcept
{
    // a ^ (a >> 15) is a for a >= 0 and ~a = -a - 1 for a < 0.
    const auto magnitude = static_cast<std::uint16_t>(a ^ (a >> 15));
    return a == 0 ? Word16{0} : static_cast<Word16>(std::countl_zero(magnitude) - 1);
}

// Q15 quotient a / b truncated, for 0 < a < b; other a, b run the same loop unchecked.
inline Word16 div_s(Word16 a, Word16 b) noexcept
{
    if (a == 0) {
        return 0;
    }
    if (a == b) {
        return MAX_16;
    }
    if (a > 0 && a < b) {
        // The loop below is restoring division: for 0 < a < b it gives
        // floor(a * 2^15 / b), and its last add leaves Overflow at 0.
        Overflow = 0;
        return static_cast<Word16>((Word32{a} << 15) / b);
    }
    Word32 num = a;
    const Word32 den = b;
    Word16 q = 0;
    for (int i = 0; i < 15; ++i) {
        // q stays below 2^15 and num below 2^31 in magnitude for every a, b.
        q = static_cast<Word16>(q * 2);
        num = detail::wrap32(static_cast<std::uint32_t>(num) << 1);
        if (num >= den) {
            num = L_sub(num, den);
            q = add(q, 1);
        }
    }
    return q;
}

// Left shifts (0..31) that bring L, or ~L when negative, to 0x40000000 or above; 0 for 0, 31 for -1.
constexpr Word16 norm_l(Word32 L) noexcept
{
    // L ^ (L >> 31) is L for L >= 0 and ~L = -L - 1 for L < 0.
    const auto magnitude = static_cast<std::uint32_t>(L ^ (L >> 31));
    return L == 0 ? Word16{0} : static_cast<Word16>(std::countl_zero(magnitude) - 1);
}

}  // namespace morvox::fixedpoint

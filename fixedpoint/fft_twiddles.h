// The FFT's twiddles as the SIMD butterflies read them (internal to
// fixedpoint/, included by fft_avx2.cpp and fft_avx512.cpp only). In an
// anonymous namespace: every unit has its own copy of these constants.
#pragma once

#include "fixedpoint/fft.h"

namespace morvox::fixedpoint {
namespace {

inline constexpr int pair(Word16 low, Word16 high) noexcept
{
    return static_cast<int>(static_cast<unsigned>(static_cast<unsigned short>(low)) |
                            (static_cast<unsigned>(static_cast<unsigned short>(high)) << 16));
}

// The twiddles of one direction as the butterflies read them, 32-bit (re, im)
// pairs: first[j] = (wr, wi) and second[j] = (-wi, wr) with wr = T[32 + j]
// and wi = T[j] (forward) or T[64 + j] (inverse), j = 0..63. first32 and
// first64 (second32, second64) hold the entries the spans of 32 and 64 step
// through, k * 128/32 and k * 128/64 for k = 0, 1, ... No twiddle is
// -32768, so the negation is exact.
struct Twiddles {
    int first[64];
    int second[64];
    int first32[16];
    int second32[16];
    int first64[32];
    int second64[32];
    // Span 16 on 512-bit vectors, rows r = 0..3: twiddle 16r in lanes 0..7
    // and 16r + 8 in lanes 8..15.
    int first16[4][16];
    int second16[4][16];
    int quarter;  // (wi, -wi) of twiddle 32, whose wr is 0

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

alignas(32) constexpr Twiddles kForward(0);
alignas(32) constexpr Twiddles kInverse(64);

}  // namespace
}  // namespace morvox::fixedpoint

// The floating-point mode of a block call.
//
// A host calls the block functions with whatever floating-point mode its own
// code uses, and may have changed it: flush-to-zero off (the default), a
// rounding mode other than nearest, even unmasked exceptions. The chain needs
// one fixed mode for its results to be reproducible and its timing to be
// steady, so each block call sets it on entry and puts the host's back on
// exit:
//
//   - flush-to-zero and denormals-are-zero: a voice filter decaying after the
//     voice stops would otherwise spend its last few thousand samples in
//     denormal arithmetic, many times slower on x86. Every float that leaves
//     the chain has been through Q15 (a multiple of 2^-15 times the gain) or
//     is a sum of such values times converter taps, far above the denormal
//     range, so flushing never changes an output sample;
//   - round to nearest, which every float result of the chain assumes;
//   - every exception masked: a NaN or infinite input sample is handled by
//     the chain and must not trap.
//
// The host's control word comes back whole, status flags included, so the
// inexact and underflow flags the chain raises do not leak into the host.
//
// x86 only (the SSE control register MXCSR, which also governs float code on
// 32-bit x86 built with -mfpmath=sse); elsewhere the guard does nothing.
#pragma once

#include <cstdint>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <xmmintrin.h>
#define MORVOX_HAS_MXCSR 1
#else
#define MORVOX_HAS_MXCSR 0
#endif

namespace morvox {

/// MXCSR bits (Intel SDM vol. 1, 10.2.3).
inline constexpr std::uint32_t kMxcsrExceptionMasks = 0x1F80;    // bits 7..12: all six masked
inline constexpr std::uint32_t kMxcsrFlushToZero = 0x8000;       // bit 15
inline constexpr std::uint32_t kMxcsrDenormalsAreZero = 0x0040;  // bit 6
inline constexpr std::uint32_t kMxcsrRoundingMask = 0x6000;      // bits 13..14, 00 = nearest

/// The mode of a block call. Denormals-are-zero exists on every processor
/// that runs 64-bit code; some early 32-bit SSE2 processors lack it, and
/// setting a missing bit faults, so 32-bit builds flush results only.
#if defined(__x86_64__) || defined(_M_X64)
inline constexpr std::uint32_t kBlockMxcsr = kMxcsrExceptionMasks | kMxcsrFlushToZero | kMxcsrDenormalsAreZero;
#else
inline constexpr std::uint32_t kBlockMxcsr = kMxcsrExceptionMasks | kMxcsrFlushToZero;
#endif

/// Sets the block mode for its lifetime and restores the caller's mode.
class BlockFloatMode {
public:
#if MORVOX_HAS_MXCSR
    BlockFloatMode() noexcept : saved_(_mm_getcsr())
    {
        _mm_setcsr(kBlockMxcsr);
    }
    ~BlockFloatMode()
    {
        _mm_setcsr(saved_);
    }
#else
    BlockFloatMode() noexcept { }
    ~BlockFloatMode() { }
#endif
    BlockFloatMode(const BlockFloatMode&) = delete;
    BlockFloatMode& operator=(const BlockFloatMode&) = delete;

private:
#if MORVOX_HAS_MXCSR
    unsigned int saved_;
#endif
};

}  // namespace morvox

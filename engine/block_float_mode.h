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
// Per target (the compiler's target, never __SSE2__, which some non-x86
// compilers define for their emulation of the x86 intrinsics):
//   - x86: the SSE control and status register MXCSR, which also governs
//     float code on 32-bit x86 built with -mfpmath=sse;
//   - 64-bit ARM: the control register FPCR, set to one fixed word (flush
//     to zero, which there flushes denormal inputs as well as results;
//     round to nearest; no exception traps; IEEE NaNs and half-precision;
//     no alternate handling), and the status register FPSR, whose flags
//     come back as the host left them;
//   - elsewhere (WebAssembly, whose floats always round to nearest and never
//     trap or flush) the guard does nothing.
#pragma once

#include <cstdint>

#if defined(__x86_64__) || defined(_M_X64) || (defined(__i386__) && defined(__SSE2__)) ||                              \
    (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <xmmintrin.h>
#define MORVOX_HAS_MXCSR 1
#else
#define MORVOX_HAS_MXCSR 0
#endif

#if defined(__aarch64__) && (defined(__GNUC__) || defined(__clang__))
#define MORVOX_HAS_FPCR 1
#else
#define MORVOX_HAS_FPCR 0
#endif

namespace morvox {

#if MORVOX_HAS_MXCSR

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

#elif MORVOX_HAS_FPCR

/// FPCR bits (Arm ARM, the AArch64 FPCR register).
inline constexpr std::uint64_t kFpcrFlushToZero = std::uint64_t{1} << 24;   // FZ
inline constexpr std::uint64_t kFpcrRoundingMask = std::uint64_t{3} << 22;  // RMode, 00 = nearest
inline constexpr std::uint64_t kFpcrTrapEnables = 0x9F00;                   // IDE, IXE, UFE, OFE, DZE, IOE

/// The mode of a block call: flush to zero and nothing else set.
inline constexpr std::uint64_t kBlockFpcr = kFpcrFlushToZero;

inline std::uint64_t readFpcr() noexcept
{
    std::uint64_t word;
    __asm__ __volatile__("mrs %0, fpcr" : "=r"(word));
    return word;
}
inline void writeFpcr(std::uint64_t word) noexcept
{
    __asm__ __volatile__("msr fpcr, %0" : : "r"(word) : "memory");
}
inline std::uint64_t readFpsr() noexcept
{
    std::uint64_t word;
    __asm__ __volatile__("mrs %0, fpsr" : "=r"(word));
    return word;
}
inline void writeFpsr(std::uint64_t word) noexcept
{
    __asm__ __volatile__("msr fpsr, %0" : : "r"(word) : "memory");
}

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
#elif MORVOX_HAS_FPCR
    BlockFloatMode() noexcept : savedControl_(readFpcr()), savedStatus_(readFpsr())
    {
        writeFpcr(kBlockFpcr);
    }
    ~BlockFloatMode()
    {
        writeFpcr(savedControl_);
        writeFpsr(savedStatus_);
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
#elif MORVOX_HAS_FPCR
    std::uint64_t savedControl_;
    std::uint64_t savedStatus_;
#endif
};

}  // namespace morvox

// Which SIMD instruction set the kernels use, and how kernels are written.
//
// The levels each target has (MORVOX_SIMD_X86 below, and in CMake the
// MORVOX_X86 variable of the top-level CMakeLists.txt, which decide it):
//
//   target                          levels compiled in          detectedIsa()
//   x86-64                          Scalar, Sse2, Avx2, Avx512  from cpuid
//   32-bit x86 (built with -msse2)  Scalar, Sse2, Avx2, Avx512  Scalar
//   every other one (64-bit ARM,    Scalar                      Scalar
//   WebAssembly, ...)
//
// On x86 the plug-in is built for the x86-64 baseline (SSE2); kernels for
// AVX2 and AVX-512 live in translation units of their own, compiled for
// those instruction sets, and run only when the processor has them. On
// every other target only the plain C++ kernels, the reference every level
// is tested against, are compiled: the output is the same bit for bit. The
// x86 test is on the compiler's target, never on __SSE2__, which some
// non-x86 compilers define for their emulation of the x86 intrinsics. The
// level is
// detected once, from the processor's own report (cpuid); there is no
// setting, file or environment variable that changes it. Every level
// computes exactly the same bits: the SIMD kernels reproduce the scalar
// code's operations lane by lane, in the same order, and the tests check
// each level against the scalar one.
//
// One way to write a kernel, in every library:
//   - a table of the library's kernels, `struct Kernels` of function
//     pointers, and `kernelsFor(Isa)`, which picks a level's table (with
//     forLevel below);
//   - the versions in namespaces named for their level (`sse2`, `avx2`,
//     `avx512`; `scalar` for plain loops), each level's table `kKernels`,
//     in files named for it (`<name>_avx2.cpp`, `<name>_avx512.cpp`; the
//     SSE2 and scalar ones in `<name>.cpp`);
//   - where an operation is the same at 128, 256 and 512 bits, one template
//     over a vector set (simd/vectors.h) in `<name>_kernel.h`, instantiated
//     once per level as `kKernelsOf<Set>`;
//   - each component takes its table once, in its constructor, from
//     activeIsa(): no block call asks for the level or switches on it.
#pragma once

#if defined(__x86_64__) || defined(_M_X64) || defined(__i386__) || defined(_M_IX86)
#define MORVOX_SIMD_X86 1  // the x86 vector sets and their kernels are compiled
#else
#define MORVOX_SIMD_X86 0  // the Scalar level only
#endif

namespace morvox::simd {

enum class Isa : int {
    Scalar = 0,  // plain C++ kernels: the reference
    Sse2 = 1,    // 128-bit, always present on x86-64 (x86 only, as the two below)
    Avx2 = 2,    // 256-bit, with FMA (every AVX2 processor has it)
    Avx512 = 3,  // 512-bit (AVX-512F, BW, VL)
};

/// The best level this processor and operating system support (Scalar on
/// targets other than x86-64 and in the scalar test module).
Isa detectedIsa() noexcept;

/// The level the kernels use: the detected one unless forceIsa changed it.
/// A relaxed atomic load; no lock, no system call.
Isa activeIsa() noexcept;

/// Tests and benchmarks only: makes the kernels use `isa`, which must not
/// exceed detectedIsa(). Nothing in the plug-in calls it. Not to be called
/// while another thread runs kernels.
void forceIsa(Isa isa) noexcept;

/// True when the kernels run at the Avx512 level and the processor also has
/// AVX-512 VNNI (vpdpwssd: sums of 16-bit products into 32-bit lanes),
/// which is asked together with the level. Follows forceIsa; about the cost
/// of activeIsa.
bool vnniActive() noexcept;

/// "scalar", "sse2", "avx2" or "avx512".
const char* isaName(Isa isa) noexcept;

/// A library's kernel tables, one per level indexed by Isa (null where the
/// library has none): the table of `isa`, or of the nearest lower level
/// that has one; null when none has.
template <class Table>
const Table* forLevel(Isa isa, const Table* const (&tables)[4]) noexcept
{
    for (int level = static_cast<int>(isa); level >= 0; --level) {
        if (tables[level])
            return tables[level];
    }
    return nullptr;
}

}  // namespace morvox::simd

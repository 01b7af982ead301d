// Which SIMD instruction set the kernels use.
//
// The plug-in is built for the x86-64 baseline (SSE2); kernels for AVX2 and
// AVX-512 live in translation units of their own, compiled for those
// instruction sets, and are called only when the processor has them. The
// choice is made once, from the processor's own report (cpuid), the first
// time a kernel asks; there is no setting, file or environment variable
// that changes it. Every level computes exactly the same bits: the SIMD
// kernels reproduce the scalar code's operations lane by lane, in the same
// order, and the tests check each level against the scalar one.
#pragma once

namespace morvox::simd {

enum class Isa : int {
    Scalar = 0,  // plain C++ kernels: the reference
    Sse2 = 1,    // 128-bit, always present on x86-64
    Avx2 = 2,    // 256-bit
    Avx512 = 3,  // 512-bit (AVX-512F, BW, VL)
};

/// The best level this processor and operating system support (Scalar on
/// other architectures and in the scalar test module).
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

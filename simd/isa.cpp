#include "simd/isa.h"

#include <atomic>

namespace morvox::simd {

namespace {

// -1 until the first query; then the level in use. Constant-initialised, so
// a module loaded into a running host needs no constructor for it.
std::atomic<int> active{-1};
// -1 until the first query of the level; then 1 with AVX-512 VNNI, 0 without.
std::atomic<int> vnni{-1};

// The best level the processor has, but never above MORVOX_MAX_ISA when the
// build sets it: the test-only twins of the module, each with the levels
// above one compiled out (0 scalar, 1 SSE2, 2 AVX2).
Isa detectCpu() noexcept
{
#if !(defined(__x86_64__) || defined(_M_X64))
    return Isa::Scalar;
#else
    // In a dlopen'd module with libgcc linked statically, the CPU model
    // data is not filled in by a load-time constructor: initialise it here
    // (cheap, idempotent: a few cpuid/xgetbv instructions). The checks
    // include the operating system's support for the wider registers.
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl"))
        return Isa::Avx512;
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"))
        return Isa::Avx2;
    return Isa::Sse2;
#endif
}

Isa detect() noexcept
{
    const Isa cpu = detectCpu();
#if defined(MORVOX_MAX_ISA)
    static_assert(MORVOX_MAX_ISA >= 0 && MORVOX_MAX_ISA <= 3);
    if (static_cast<int>(cpu) > MORVOX_MAX_ISA)
        return static_cast<Isa>(MORVOX_MAX_ISA);
#endif
    return cpu;
}

// Whether a processor at the detected level also has AVX-512 VNNI (after
// detect(), which has initialised the CPU model data).
bool hasVnni(Isa detected) noexcept
{
#if !(defined(__x86_64__) || defined(_M_X64))
    (void)detected;
    return false;
#else
    return detected == Isa::Avx512 && __builtin_cpu_supports("avx512vnni");
#endif
}

}  // namespace

Isa detectedIsa() noexcept
{
    return detect();
}

Isa activeIsa() noexcept
{
    int level = active.load(std::memory_order_relaxed);
    if (level < 0) {
        // Two threads may both get here; they store the same values. VNNI
        // is asked here too, so that the question (cpuid, which a virtual
        // machine may trap) is asked when the first converter is built, not
        // in a block call. A thread that sees the level before the VNNI
        // answer takes the AVX2 kernels once, which give the same bits.
        const Isa detected = detect();
        vnni.store(hasVnni(detected) ? 1 : 0, std::memory_order_relaxed);
        level = static_cast<int>(detected);
        active.store(level, std::memory_order_relaxed);
    }
    return static_cast<Isa>(level);
}

bool vnniActive() noexcept
{
    return activeIsa() == Isa::Avx512 && vnni.load(std::memory_order_relaxed) == 1;
}

void forceIsa(Isa isa) noexcept
{
    const Isa ceiling = detect();
    vnni.store(hasVnni(ceiling) ? 1 : 0, std::memory_order_relaxed);
    active.store(static_cast<int>(isa <= ceiling ? isa : ceiling), std::memory_order_relaxed);
}

const char* isaName(Isa isa) noexcept
{
    switch (isa) {
    case Isa::Scalar:
        return "scalar";
    case Isa::Sse2:
        return "sse2";
    case Isa::Avx2:
        return "avx2";
    case Isa::Avx512:
        return "avx512";
    }
    return "?";
}

}  // namespace morvox::simd

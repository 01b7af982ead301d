// For tests of a library's kernel tables (kernelsFor(isa, vnni), as the FFT
// and the compressor's frame loops have them): the table of every level the
// processor has, and at the AVX-512 level the one without VNNI too when the
// processor has VNNI.
#pragma once

#include <vector>

#include "simd/isa.h"
#include "tests/support/isa_guard.h"

namespace morvox::test {

template <class Kernels>
struct KernelTable {
    const char* name;
    const Kernels* kernels;
};

template <class Kernels>
std::vector<KernelTable<Kernels>> kernelTables(const Kernels& (*kernelsFor)(simd::Isa, bool) noexcept)
{
    const IsaGuard restore;
    simd::forceIsa(simd::detectedIsa());
    const bool vnni = simd::vnniActive();
    std::vector<KernelTable<Kernels>> list;
    for (int level = 0; level <= static_cast<int>(simd::detectedIsa()); ++level) {
        const auto isa = static_cast<simd::Isa>(level);
        list.push_back({simd::isaName(isa), &kernelsFor(isa, false)});
    }
    if (vnni)
        list.push_back({"avx512 vnni", &kernelsFor(simd::Isa::Avx512, true)});
    return list;
}

}  // namespace morvox::test

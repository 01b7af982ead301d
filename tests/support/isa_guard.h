// For tests that force the SIMD level in turn (simd::forceIsa): puts back
// the level that was active when the guard was made, however the test ends.
#pragma once

#include "simd/isa.h"

namespace morvox::test {

class IsaGuard {
public:
    IsaGuard() noexcept : saved_(simd::activeIsa()) { }
    ~IsaGuard() { simd::forceIsa(saved_); }
    IsaGuard(const IsaGuard&) = delete;
    IsaGuard& operator=(const IsaGuard&) = delete;

private:
    simd::Isa saved_;
};

}  // namespace morvox::test

// The effect object made directly, without the module and its entry point,
// for tests of the shell's own code. The host callback answers only the
// version question the constructor asks.
#pragma once

#include <cstdint>
#include <memory>
#include <new>

#include "shell/morvox_effect.h"

namespace morvox::test {

inline std::intptr_t answerVersion(AEffect*, std::int32_t opcode, std::int32_t, std::intptr_t, void*, float)
{
    return opcode == audioMasterVersion ? 2400 : 0;
}

struct EffectDeleter {
    void operator()(MorvoxEffect* e) const { delete e; }
};

inline std::unique_ptr<MorvoxEffect, EffectDeleter> makeEffect()
{
    return std::unique_ptr<MorvoxEffect, EffectDeleter>(
        new (std::nothrow) MorvoxEffect(reinterpret_cast<audioMasterCallback>(&answerVersion)));
}

}  // namespace morvox::test

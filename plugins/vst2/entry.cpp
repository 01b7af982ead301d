// The library's entry point. A host calls it once per instance it wants,
// with its callback, and keeps the descriptor that comes back. Hosts look up
// `VSTPluginMain` first and fall back to `main`; both are exported and do
// the same. On Linux the C++ function is given the symbol name `main` with an
// assembler label (a C++ function may not be called main); on Windows a
// module-definition file maps the names.
#include <new>

#include "plugins/common/module_export.h"
#include "plugins/vst2/morvox_effect.h"

extern "C" {

MORVOX_EXPORT AEffect* VSTCALLBACK VSTPluginMain(audioMasterCallback audioMaster) noexcept;

#if !defined(_WIN32)
MORVOX_EXPORT AEffect* morvoxMain(audioMasterCallback audioMaster) noexcept __asm__("main");
#else
AEffect* VSTCALLBACK morvoxMain(audioMasterCallback audioMaster) noexcept;
#endif

AEffect* VSTCALLBACK VSTPluginMain(audioMasterCallback audioMaster) noexcept
{
    if (!audioMaster || audioMaster(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f) == 0)
        return nullptr;
    auto* effect = new (std::nothrow) morvox::MorvoxEffect(audioMaster);
    if (!effect)
        return nullptr;
    if (!effect->isUsable()) {
        delete effect;
        return nullptr;
    }
    return effect->getAeffect();
}

AEffect* VSTCALLBACK morvoxMain(audioMasterCallback audioMaster) noexcept
{
    return VSTPluginMain(audioMaster);
}

}  // extern "C"

#if defined(_WIN32)
#include <windows.h>

// The load entry: nothing to set up or tear down for any notification.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID)
{
    return TRUE;
}
#endif

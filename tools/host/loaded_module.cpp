/*
 * Wraps the platform's dynamic loader behind opaque void pointers: a handle from openModule goes
 * to moduleSymbol for lookups and finally to closeModule. `error` is written only when opening
 * fails.
 */
#include "tools/host/loaded_module.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace morvox::host {

void* openModule(const std::string& path, std::string& error)
{
#if defined(_WIN32)
    HMODULE module = LoadLibraryA(path.c_str());
    if (!module)
        error = "cannot load " + path + " (error " + std::to_string(GetLastError()) + ")";
    return reinterpret_cast<void*>(module);
#else
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        // dlerror may return null, and assigning null to a string is undefined, hence the fallback
        // text.
        const char* why = dlerror();
        error = why ? why : "cannot load " + path;
    }
    return module;
#endif
}

void* moduleSymbol(void* module, const char* name)
{
#if defined(_WIN32)
    return reinterpret_cast<void*>(GetProcAddress(reinterpret_cast<HMODULE>(module), name));
#else
    return dlsym(module, name);
#endif
}

void closeModule(void* module)
{
#if defined(_WIN32)
    FreeLibrary(reinterpret_cast<HMODULE>(module));
#else
    dlclose(module);
#endif
}

}  // namespace morvox::host

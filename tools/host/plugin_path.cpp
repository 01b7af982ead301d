/*
 * Returns the first candidate path that exists, or a fallback whose existence is not checked.
 * Without a compiled-in build directory the fallback is the bare file name.
 */
#include "tools/host/plugin_path.h"

#include <filesystem>
#include <system_error>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace morvox::host {

namespace {

#if defined(_WIN32)
constexpr const char* kPluginFile = "morvox.dll";
#else
constexpr const char* kPluginFile = "morvox.so";
#endif

std::filesystem::path executableDirectory()
{
#if defined(_WIN32)
    char buffer[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, buffer, MAX_PATH);
    return std::filesystem::path(buffer).parent_path();
#else
    std::error_code error;
    // With an error code passed in, a failed read is reported there and becomes an empty path.
    auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : self.parent_path();
#endif
}

}  // namespace

std::string defaultPluginPath()
{
    const auto dir = executableDirectory();
    for (const auto& candidate : {dir / kPluginFile, dir / ".." / "lib" / "vst" / kPluginFile}) {
        std::error_code error;
        // An empty directory would turn the candidates into paths relative to the current
        // directory, so both are skipped.
        if (!dir.empty() && std::filesystem::exists(candidate, error))
            return candidate.string();
    }
#ifdef MORVOX_BUILD_DIR
    return (std::filesystem::path(MORVOX_BUILD_DIR) / kPluginFile).string();
#else
    return kPluginFile;
#endif
}

}  // namespace morvox::host

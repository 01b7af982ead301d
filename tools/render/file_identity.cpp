/*
 * Asks the system for the pair of numbers by which it tells files apart, through a file handle on
 * Windows and stat elsewhere. A path that cannot be opened or examined gives nothing, so an output
 * not yet created has no identity to compare.
 */
#include "tools/render/file_identity.h"

#if defined(_WIN32)
#include <windows.h>

#include <filesystem>
#else
#include <sys/stat.h>
#endif

namespace morvox::render {

std::optional<FileIdentity> fileIdentity(const std::string& path)
{
#if defined(_WIN32)
    // No access rights asked, so files open elsewhere are examined too.
    const HANDLE file = CreateFileW(std::filesystem::path(path).wstring().c_str(), 0,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    // Kept in a flag so that the handle is closed before either return.
    const bool ok = GetFileInformationByHandle(file, &info) != 0;
    CloseHandle(file);
    if (!ok)
        return std::nullopt;
    return FileIdentity{info.dwVolumeSerialNumber,
                        static_cast<std::uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow};
#else
    struct stat status { };
    if (stat(path.c_str(), &status) != 0)
        return std::nullopt;
    return FileIdentity{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
#endif
}

}  // namespace morvox::render

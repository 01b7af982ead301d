// Which file a path names, whatever the path: two paths name the same file
// when their device and file number agree (symbolic links followed), which
// also catches hard links and different spellings of one path.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace morvox::render {

struct FileIdentity {
    std::uint64_t device = 0;  // st_dev; the volume serial number on Windows
    std::uint64_t file = 0;    // st_ino; the file index on Windows
    bool operator==(const FileIdentity&) const = default;
};

struct FileIdentityHash {
    std::size_t operator()(const FileIdentity& id) const { return id.device * 0x9e3779b97f4a7c15u ^ id.file; }
};

/// The identity of the file `path` names; nothing when there is no such
/// file (or it cannot be examined).
std::optional<FileIdentity> fileIdentity(const std::string& path);

}  // namespace morvox::render

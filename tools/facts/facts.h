// Texts generated from the product's one description (engine/product.h,
// the program table in engine/programs.h, the delays of Engine::latency):
// the LV2 bundle's Turtle, machine-readable forms for scripts and pages,
// and the parts of tracked files that repeat these facts. Each is the same
// bytes from build to build.
#pragma once

#include <string>
#include <vector>

namespace morvox::facts {

/// The LV2 bundle's three files, named kLv2ManifestFile, kLv2PluginFile
/// and kLv2PresetsFile; `binary` is the shared object's file name.
inline constexpr char kLv2ManifestFile[] = "manifest.ttl";
inline constexpr char kLv2PluginFile[] = "morvox.ttl";
inline constexpr char kLv2PresetsFile[] = "presets.ttl";
std::string lv2Manifest(const std::string& binary);
std::string lv2Plugin();
std::string lv2Presets();

/// Everything as one JSON object (for pages, packages and Python).
std::string json();
/// Shell assignments (bash: arrays for the program table), for scripts to
/// source.
std::string shell();

/// A file in the source tree, or a marked region of one, that holds
/// generated text.
struct TrackedText {
    std::string path;    // relative to the source tree
    std::string region;  // empty: the whole file; else the marker's name
    std::string text;
};
std::vector<TrackedText> trackedTexts();

/// The file `original` with its generated parts replaced by `texts`' (only
/// those naming `path`); false, with `error` set, when a region's markers
/// are missing.
bool applyTexts(const std::string& path, const std::string& original, std::string& updated, std::string& error);

}  // namespace morvox::facts

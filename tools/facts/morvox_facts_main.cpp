// morvox-facts: writes what is generated from the product's description.
// The build runs it to lay out the LV2 bundle's Turtle; scripts and pages
// read its JSON; `check` and `update` keep the tracked generated files of
// the source tree (facts.h, trackedTexts) current.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "tools/facts/facts.h"

namespace {

void usage(FILE* to)
{
    std::fprintf(to,
                 "usage: morvox-facts lv2 BUNDLE_DIR BINARY   write the LV2 bundle's Turtle into BUNDLE_DIR\n"
                 "       morvox-facts json | shell             print the product's facts\n"
                 "       morvox-facts check SOURCE_DIR          exit 1 when a generated file there is stale\n"
                 "       morvox-facts update SOURCE_DIR         rewrite the stale ones\n");
}

// Returns false only when opening fails, leaving `text` untouched; an existing empty file gives
// true and an empty string.
bool readFile(const std::string& path, std::string& text)
{
    // Binary mode keeps line endings as they are, so the later comparison with the generated text
    // is byte for byte.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream content;
    content << in.rdbuf();
    text = content.str();
    return true;
}

/// Writes `text` to `path` through a temporary file, so that a reader
/// never sees half of it.
bool writeFile(const std::string& path, const std::string& text)
{
    const std::string temporary = path + ".new";
    {
        // The inner scope closes the stream before the rename below. The explicit flush brings out
        // write errors that buffering would otherwise hold back until the destructor, where they
        // would go unnoticed.
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!(out << text) || !out.flush())
            return false;
    }
    return std::rename(temporary.c_str(), path.c_str()) == 0;
}

int writeBundle(const std::string& folder, const std::string& binary)
{
    using namespace morvox::facts;
    // All three texts exist before the first write. A failed write ends the loop, so files already
    // renamed into place stay new while the rest keep their old content.
    const std::pair<const char*, std::string> files[] = {
        {kLv2ManifestFile, lv2Manifest(binary)}, {kLv2PluginFile, lv2Plugin()}, {kLv2PresetsFile, lv2Presets()}};
    for (const auto& [name, text] : files) {
        const std::string path = folder + "/" + name;
        if (!writeFile(path, text)) {
            std::fprintf(stderr, "morvox-facts: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}

/// check (update false) or update the tracked files under `source`.
int keepCurrent(const std::string& source, bool update)
{
    std::string done;
    int stale = 0;
    for (const morvox::facts::TrackedText& tracked : morvox::facts::trackedTexts()) {
        // applyTexts handles all texts of one path together, so each path is visited once. The
        // newlines on both sides make the search match whole paths: after docs/a.md is recorded,
        // a.md still counts as new.
        if (done.find("\n" + tracked.path + "\n") != std::string::npos)
            continue;
        done += "\n" + tracked.path + "\n";
        const std::string path = source + "/" + tracked.path;
        std::string original;
        std::string updated;
        std::string error;
        // A wholly generated file may be missing: `original` stays empty, differs from any
        // non-empty text and so counts as stale or gets created. A region needs an existing file
        // to hold its markers.
        if (!readFile(path, original) && !tracked.region.empty()) {
            std::fprintf(stderr, "morvox-facts: cannot read %s\n", path.c_str());
            return 2;
        }
        if (!morvox::facts::applyTexts(tracked.path, original, updated, error)) {
            std::fprintf(stderr, "morvox-facts: %s\n", error.c_str());
            return 2;
        }
        if (updated == original)
            continue;
        if (!update) {
            std::fprintf(stderr,
                         "morvox-facts: %s is stale: run morvox-facts update %s (cmake --build BUILD --target "
                         "update-generated)\n",
                         tracked.path.c_str(), source.c_str());
            ++stale;
        } else if (!writeFile(path, updated)) {
            std::fprintf(stderr, "morvox-facts: cannot write %s\n", path.c_str());
            return 2;
        } else {
            std::printf("updated %s\n", tracked.path.c_str());
        }
    }
    // `stale` grows only under check, so a successful update returns 0 even after rewriting files;
    // errors have already returned 2.
    return stale ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "--help" || command == "-h") {
        usage(stdout);
        return 0;
    }
    // Each command demands its exact argument count; a known command with too few or too many
    // falls through to the usage text and status 2.
    if (command == "lv2" && argc == 4)
        return writeBundle(argv[2], argv[3]);
    if (command == "json" && argc == 2) {
        std::fputs(morvox::facts::json().c_str(), stdout);
        return 0;
    }
    if (command == "shell" && argc == 2) {
        std::fputs(morvox::facts::shell().c_str(), stdout);
        return 0;
    }
    if ((command == "check" || command == "update") && argc == 3)
        return keepCurrent(argv[2], command == "update");
    usage(stderr);
    return 2;
}

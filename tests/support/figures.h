// Figures that tests report for the CI log: cases run, calls checked for
// allocations, bad samples tried. ctest shows nothing of a passing test, so
// a test that has something to count appends it to a file instead.
//
// With MORVOX_TEST_LOGS set (./test.sh sets it), each report appends one
// line "<build> <key> <value>" to $MORVOX_TEST_LOGS/figures.txt, where
// <build> is the name of the build directory; tools/ci/print-figures.sh adds
// the lines up per build. Without it nothing is written.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace morvox::test {

inline void reportFigure(const char* key, long value)
{
    const char* folder = std::getenv("MORVOX_TEST_LOGS");
    if (!folder || !*folder)
        return;
    const std::string path = std::string(folder) + "/figures.txt";
    if (std::FILE* file = std::fopen(path.c_str(), "a")) {
        // One short line per write: appends from parallel test processes
        // do not interleave.
        char line[256];
        const int length = std::snprintf(line, sizeof line, "%s %s %ld\n", MORVOX_BUILD_NAME, key, value);
        if (length > 0 && length < static_cast<int>(sizeof line))
            std::fwrite(line, 1, static_cast<std::size_t>(length), file);
        std::fclose(file);
    }
}

}  // namespace morvox::test

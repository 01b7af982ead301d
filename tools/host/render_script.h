// A fixed rendering session for comparing two builds of a plug-in bit for
// bit, for example the Windows DLL running under wine against the Linux
// module. The session selects every program, some of them twice, walks
// block sizes from 1 to 8192 samples, uses both block calls, suspends and
// resumes once, and feeds a generated signal that runs from silence through
// quiet and loud passages to peaks beyond full scale.
//
// The input is computed with integer and basic double arithmetic only (no
// library functions such as sin or exp, whose last bits differ between C
// runtimes), so every platform feeds the plug-in exactly the same samples and
// any difference in the output is the plug-in's.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/host/plugin_host.h"

namespace morvox::host {

/// What one step of the session produced: the program it ran, the number of
/// host samples, and a 64-bit FNV-1a hash over the raw bits of both output
/// channels (each sample as 4 little-endian bytes, channel 0 then 1).
struct ScriptStepResult {
    int step;
    int program;
    std::string programName;
    int frames;
    std::uint64_t hash;
};

struct ScriptResult {
    std::vector<ScriptStepResult> steps;
    int frames = 0;
    std::uint64_t hash = 0;  // over the whole session
};

/// Runs the session on a freshly opened instance. When `dump` is given,
/// every output sample pair is also written to it, as the hash sees it.
ScriptResult renderScript(const PluginInstance& plugin, std::FILE* dump = nullptr);

/// The lines that `morvox-host --render-script` prints for a result.
std::string formatScriptResult(const ScriptResult& result);

}  // namespace morvox::host

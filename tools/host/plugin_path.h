#pragma once

#include <string>

namespace morvox::host {

/// Where the command-line tools look for the plug-in when no --plugin is
/// given: next to the running executable (the build tree), then in
/// ../lib/vst relative to it (an installed tree), then the build tree the
/// tool was compiled in.
std::string defaultPluginPath();

}  // namespace morvox::host

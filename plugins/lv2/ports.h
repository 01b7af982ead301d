// The LV2 plug-in's ports, as its description lists them and its run()
// reads them: the front end and the generated Turtle (morvox-facts) both
// take them from here.
#pragma once

#include <cstdint>

namespace morvox::lv2 {

enum Port : std::uint32_t { kInput = 0, kOutput = 1, kProgram = 2, kLatency = 3 };

struct PortName {
    const char* symbol;
    const char* name;
};

/// By index.
inline constexpr PortName kPorts[] = {{"in", "In"}, {"out", "Out"}, {"program", "Program"}, {"latency", "Latency"}};

/// A preset's URI is the plug-in's URI followed by this and the program's
/// name.
inline constexpr char kPresetFragment[] = "#preset-";

}  // namespace morvox::lv2

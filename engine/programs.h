// The eight built-in programs. A program is what the user picks in the host:
// a voice character (the voice filter's type), compressor on or off, and the
// output gain that goes with the voice.
#pragma once

#include <array>
#include <cstdint>

namespace morvox {

struct MorvoxProgram {
    /// Zero-terminated program name of at most 23 characters.
    char name[24] = "None";
    /// Linear factor applied to the processed signal.
    float gain = 1.0f;
    /// Compressor mode: 0 = off, otherwise the mode handed to every frame.
    std::int32_t drc = 0;
    /// Voice filter type: 0 = no colouring, 1..3 = the three voices.
    std::int32_t filterType = 0;
};

inline constexpr int kProgramCount = 8;
inline constexpr int kProgramNameCapacity = 24;  // bytes, terminator included

/// The voices' names by filter type; type 0 colours nothing and has none.
inline constexpr const char* kVoiceNames[4] = {"", "Vexor", "Almis", "Tikku"};

/// The table as it stands after construction: four voice settings (none and
/// the three characters), each with compressor off and on. Each voice keeps
/// its own gain, which makes up for the energy its filter takes away.
inline constexpr std::array<MorvoxProgram, kProgramCount> kBuiltInPrograms = {{
    {"None", 1.0f, 0, 0},
    {"Vexor_NoDRC", 2.0f, 0, 1},
    {"Almis_NoDRC", 2.0f, 0, 2},
    {"Tikku_NoDRC", 4.0f, 0, 3},
    {"Just_DRC", 1.0f, 1, 0},
    {"Vexor_DRC", 2.0f, 1, 1},
    {"Almis_DRC", 2.0f, 1, 2},
    {"Tikku_DRC", 4.0f, 1, 3},
}};

}  // namespace morvox

// What Morvox is, as every host, package, script and document shows it:
// the one place where the product's identity is written. The programs'
// names and settings are the table in programs.h, their delays
// Engine::latency. Front ends read these; the LV2 description, the
// scripts' tables and the README's program table are generated from them
// by morvox-facts (tools/facts/).
#pragma once

#include <cstdint>

namespace morvox::product {

inline constexpr char kName[] = "Morvox";
inline constexpr char kVendor[] = "Morvox";
inline constexpr char kUrl[] = "https://morvox.dev/";
inline constexpr char kDescription[] =
    "A voice effect: colours a voice as one of three characters and evens out its loudness. Mono; pick one "
    "of eight programs.";
/// "major.minor", from project() in CMakeLists.txt (the engine target's
/// MORVOX_VERSION).
inline constexpr char kVersion[] = MORVOX_VERSION;

/// The program the live microphone starts with when none is given.
inline constexpr int kMicrophoneProgram = 5;

// Identifiers: hosts store them in sessions and presets, so they never
// change from version to version.

/// The LV2 plug-in's URI; its presets are kLv2Uri#preset-<program name>.
inline constexpr char kLv2Uri[] = "https://morvox.dev/lv2/morvox";
/// The CLAP plug-in's id.
inline constexpr char kClapId[] = "dev.morvox.morvox";
/// The VST 2 unique id, the four characters "Mrvx" with the first in the
/// most significant byte.
inline constexpr std::int32_t kVst2UniqueId = ('M' << 24) | ('r' << 16) | ('v' << 8) | 'x';
/// The VST 3 class id as the format writes one: four 32-bit numbers, the
/// first written first. How they become the 16 bytes of a class id is the
/// platform's matter (the VST 3 interface layer).
struct ClassId {
    std::uint32_t words[4];
};
inline constexpr ClassId kVst3ClassId = {{0xBB530854u, 0x3ECC4B05u, 0xB1427E6Eu, 0x8E8E2141u}};

}  // namespace morvox::product

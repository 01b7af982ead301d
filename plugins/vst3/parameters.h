// Morvox's two VST 3 parameters and their value rules.
//
// Program (id 0): a list of the eight programs, stepCount 7, the
// program-change parameter of the root unit's one program list. A
// normalised value v selects program min(7, floor(8 v)) (the format's rule
// for stepped values: each program owns a band 1/8 wide, and k/7 selects
// k); v is clamped to 0 .. 1 first, and NaN selects nothing (the program
// stays). Plain value: the index.
//
// Bypass (id 1): the one bypass parameter, a toggle (stepCount 1): on from
// 0.5, by the same rule. Plain value 0 or 1.
//
// The two values live in one atomic word, so that a state load hands both
// to the audio side at once.
#pragma once

#include <cmath>
#include <cstdint>

#include "engine/programs.h"
#include "plugins/vst3/vst3_interface.h"

namespace morvox::vst3 {

inline constexpr ParamID kProgramParam = 0;
inline constexpr ParamID kBypassParam = 1;
inline constexpr int32 kParameterCount = 2;
/// The program list's id (the program parameter's id, as is customary).
inline constexpr int32 kProgramListId = 0;
inline constexpr int32 kProgramSteps = kProgramCount - 1;

/// The stepped-value rule: the step a normalised value selects, or
/// `current` for NaN.
inline int stepForNormalized(double normalized, int steps, int current) noexcept
{
    if (std::isnan(normalized))
        return current;
    const double clamped = normalized < 0.0 ? 0.0 : (normalized > 1.0 ? 1.0 : normalized);
    const int step = static_cast<int>(clamped * (steps + 1));  // >= 0: truncation is floor
    return step < steps ? step : steps;
}

/// The step nearest a plain value (halves up), clamped to 0 .. steps; a
/// NaN or an infinity is no value and gives `current`.
inline int stepForPlain(double plain, int steps, int current) noexcept
{
    if (!std::isfinite(plain))
        return current;
    const double clamped = plain < 0.0 ? 0.0 : (plain > steps ? steps : plain);
    return static_cast<int>(clamped + 0.5);  // >= 0: truncation rounds
}

inline double normalizedForStep(int step, int steps) noexcept
{
    return static_cast<double>(step) / steps;
}

/// Program and bypass in one word: bits 0-7 the program, bit 8 bypass.
struct Settings {
    int program = 0;
    bool bypass = false;

    std::uint32_t pack() const noexcept { return static_cast<std::uint32_t>(program) | (bypass ? 0x100u : 0u); }
    static Settings unpack(std::uint32_t word) noexcept
    {
        return {static_cast<int>(word & 0xffu), (word & 0x100u) != 0};
    }
    bool operator==(const Settings&) const = default;
};

/// Copies ASCII `text` into a UTF-16 field of `capacity` characters,
/// terminated, cut short when it does not fit.
inline void copyText(const char* text, char16_t* field, int capacity) noexcept
{
    int i = 0;
    for (; text[i] != '\0' && i < capacity - 1; ++i)
        field[i] = static_cast<char16_t>(static_cast<unsigned char>(text[i]));
    for (; i < capacity; ++i)
        field[i] = u'\0';
}

/// Whether the terminated UTF-16 `text` is the ASCII `ascii`.
inline bool textIs(const char16_t* text, const char* ascii) noexcept
{
    int i = 0;
    for (; ascii[i] != '\0'; ++i)
        if (text[i] != static_cast<char16_t>(static_cast<unsigned char>(ascii[i])))
            return false;
    return text[i] == u'\0';
}

}  // namespace morvox::vst3

// The Program parameter: what a host sees of it, how its values map to
// programs, and how its events are read. Instance-free; the instance keeps
// the value (instance.h).
#pragma once

#include <cstdint>

#include "plugins/clap/clap_interface.h"

namespace morvox::clap {

inline constexpr clap_id kProgramParam = 0;

/// CLAP's rule for a stepped value, "converted to integer using a cast
/// (equivalent to trunc)": 2.5 selects 2. A value below 0 or above 7,
/// infinities included, selects the nearer end; a NaN keeps `current`.
int programForValue(double value, int current) noexcept;

/// The program a list event selects, when it is a value of the Program
/// parameter (the core event space, a whole PARAM_VALUE event, the
/// parameter's id), a NaN keeping `current`; false for every other event.
bool programEvent(const clap_event_header* event, int current, int* program) noexcept;

// The parameter table's instance-free entries.
std::uint32_t paramCount(const clap_plugin* plugin) noexcept;
bool paramInfo(const clap_plugin* plugin, std::uint32_t index, clap_param_info* info) noexcept;
/// The name of the program a value selects; a NaN selects nothing and has
/// no text.
bool valueToText(const clap_plugin* plugin, clap_id id, double value, char* buffer, std::uint32_t capacity) noexcept;
/// A program's name, or its index as one digit.
bool textToValue(const clap_plugin* plugin, clap_id id, const char* text, double* value) noexcept;

}  // namespace morvox::clap

// The saved state, 12 bytes: the product's four characters (its VST 2
// unique id, first character first), the format version and the
// program index, both as 32-bit little-endian unsigned integers. A state
// of any other length, tag or version, or with a program out of range, is
// refused. Hosts may move fewer bytes per call than asked.
#pragma once

#include "plugins/clap/clap_interface.h"

namespace morvox::clap {

/// Writes the state of `program`; false when the stream fails or makes no
/// progress.
bool writeState(const clap_ostream& stream, int program) noexcept;

/// Reads a whole state into `program`; false, leaving it as it was, for a
/// stream that fails or holds anything but one state of this format.
bool readState(const clap_istream& stream, int* program) noexcept;

}  // namespace morvox::clap

// The component state: what a host saves with a session or preset and hands
// back to restore the instance. 20 bytes, every number a 32-bit
// little-endian unsigned integer:
//   0  the tag "Mrv3" (Morvox, VST 3)
//   4  the format version, 1
//   8  the payload's length in bytes, at least 8
//   12 the program, 0 .. 7
//   16 bypass, 0 or 1
//   20 further payload of a later revision of version 1, skipped by length
// Self-delimiting: a reader takes the header, then exactly the payload's
// length, and never reads past it (a host may hand a stream in which other
// data follows). A stream that ends early, another tag or version, a
// length below 8, a payload of more than kMaxPayload bytes or a value out
// of range is refused.
#pragma once

#include "plugins/vst3/parameters.h"
#include "plugins/vst3/vst3_interface.h"

namespace morvox::vst3::state {

inline constexpr unsigned char kTag[4] = {'M', 'r', 'v', '3'};
inline constexpr uint32 kVersion = 1;
inline constexpr int32 kHeaderSize = 12;
inline constexpr uint32 kPayloadSize = 8;
/// Longest payload a version-1 state may carry.
inline constexpr uint32 kMaxPayload = 4096;

/// Writes `settings` as a state; false when the stream takes fewer bytes.
bool write(IBStream& stream, const Settings& settings) noexcept;

/// Reads one state from the stream's position into `settings`; false,
/// with `settings` untouched, for anything but a whole valid state.
bool read(IBStream& stream, Settings* settings) noexcept;

}  // namespace morvox::vst3::state

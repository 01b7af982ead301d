/*
 * Saves and restores the program index through the host's stream callbacks. Both directions use a
 * small local buffer and loop, because one call may transfer only part of it. writeState builds
 * the whole record before sending any of it; readState gathers the bytes first and checks them
 * afterwards, storing the index as its last step.
 */
#include "plugins/clap/state.h"

#include <cstdint>
#include <cstring>

#include "engine/product.h"
#include "engine/programs.h"

namespace morvox::clap {

namespace {

/// The product's four characters, as its VST 2 unique id holds them.
constexpr unsigned char kTag[4] = {
    static_cast<unsigned char>(product::kVst2UniqueId >> 24), static_cast<unsigned char>(product::kVst2UniqueId >> 16),
    static_cast<unsigned char>(product::kVst2UniqueId >> 8), static_cast<unsigned char>(product::kVst2UniqueId)};
// Compared for equality on reading, so changing this number makes states saved under the old one
// unreadable.
constexpr std::uint32_t kVersion = 1;
constexpr std::size_t kSize = 12;

void putLittleEndian(std::uint32_t value, unsigned char* bytes) noexcept
{
    // Shifting rather than copying memory gives the same bytes on any processor: 1 becomes 1, 0,
    // 0, 0.
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<unsigned char>(value >> (8 * i));
}

std::uint32_t getLittleEndian(const unsigned char* bytes) noexcept
{
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value |= static_cast<std::uint32_t>(bytes[i]) << (8 * i);
    return value;
}

}  // namespace

bool writeState(const clap_ostream& stream, int program) noexcept
{
    if (!stream.write)
        return false;
    unsigned char bytes[kSize];
    std::memcpy(bytes, kTag, 4);
    putLittleEndian(kVersion, bytes + 4);
    putLittleEndian(static_cast<std::uint32_t>(program), bytes + 8);
    // No progress at all is an error, not a reason to spin.
    for (std::size_t done = 0; done < kSize;) {
        const std::int64_t written = stream.write(&stream, bytes + done, kSize - done);
        // A count above the amount offered would otherwise end the loop as if everything had been
        // written.
        if (written <= 0 || static_cast<std::uint64_t>(written) > kSize - done)
            return false;
        done += static_cast<std::size_t>(written);
    }
    return true;
}

bool readState(const clap_istream& stream, int* program) noexcept
{
    if (!stream.read)
        return false;
    // One byte more than a state holds: a longer stream is not a state of
    // this format.
    unsigned char bytes[kSize + 1];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        const std::int64_t read = stream.read(&stream, bytes + got, sizeof bytes - got);
        if (read < 0 || static_cast<std::uint64_t>(read) > sizeof bytes - got)
            return false;
        // Zero is the end of the stream, not a failure; the length test below decides whether
        // enough arrived.
        if (read == 0)
            break;
        got += static_cast<std::size_t>(read);
    }
    // The length goes first, so the later tests read only bytes that were filled in.
    if (got != kSize || std::memcmp(bytes, kTag, 4) != 0 || getLittleEndian(bytes + 4) != kVersion)
        return false;
    const std::uint32_t index = getLittleEndian(bytes + 8);
    // Compared unsigned, so a stored -1 reads as 4294967295 and is refused instead of becoming a
    // negative index.
    if (index >= static_cast<std::uint32_t>(kProgramCount))
        return false;
    *program = static_cast<int>(index);
    return true;
}

}  // namespace morvox::clap

#include "plugins/vst3/state.h"

#include <cstring>

namespace morvox::vst3::state {

namespace {

void putWord(uint32 value, unsigned char* bytes) noexcept
{
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<unsigned char>(value >> (8 * i));
}

uint32 getWord(const unsigned char* bytes) noexcept
{
    uint32 value = 0;
    for (int i = 0; i < 4; ++i)
        value |= static_cast<uint32>(bytes[i]) << (8 * i);
    return value;
}

/// Reads exactly `count` bytes. A stream may hand over fewer than asked
/// per call and still answer kResultOk, so the counts decide: more calls
/// while each brings something, failure on an error or no progress.
bool readAll(IBStream& stream, unsigned char* bytes, int32 count) noexcept
{
    for (int32 done = 0; done < count;) {
        int32 got = 0;
        if (stream.read(bytes + done, count - done, &got) != kResultOk || got <= 0 || got > count - done)
            return false;
        done += got;
    }
    return true;
}

bool writeAll(IBStream& stream, unsigned char* bytes, int32 count) noexcept
{
    for (int32 done = 0; done < count;) {
        int32 written = 0;
        if (stream.write(bytes + done, count - done, &written) != kResultOk || written <= 0 || written > count - done)
            return false;
        done += written;
    }
    return true;
}

}  // namespace

bool write(IBStream& stream, const Settings& settings) noexcept
{
    unsigned char bytes[kHeaderSize + kPayloadSize];
    std::memcpy(bytes, kTag, 4);
    putWord(kVersion, bytes + 4);
    putWord(kPayloadSize, bytes + 8);
    putWord(static_cast<uint32>(settings.program), bytes + 12);
    putWord(settings.bypass ? 1 : 0, bytes + 16);
    return writeAll(stream, bytes, sizeof bytes);
}

bool read(IBStream& stream, Settings* settings) noexcept
{
    unsigned char header[kHeaderSize];
    if (!readAll(stream, header, kHeaderSize) || std::memcmp(header, kTag, 4) != 0 || getWord(header + 4) != kVersion)
        return false;
    const uint32 length = getWord(header + 8);
    if (length < kPayloadSize || length > kMaxPayload)
        return false;
    unsigned char payload[kPayloadSize];
    if (!readAll(stream, payload, kPayloadSize))
        return false;
    // A later revision's fields: read, so that the stream ends up after
    // this state, and ignored.
    for (uint32 left = length - kPayloadSize; left > 0;) {
        unsigned char skipped[256];
        const uint32 piece = left < sizeof skipped ? left : sizeof skipped;
        if (!readAll(stream, skipped, static_cast<int32>(piece)))
            return false;
        left -= piece;
    }
    const uint32 program = getWord(payload);
    const uint32 bypass = getWord(payload + 4);
    if (program >= static_cast<uint32>(kProgramCount) || bypass > 1)
        return false;
    *settings = {static_cast<int>(program), bypass == 1};
    return true;
}

}  // namespace morvox::vst3::state

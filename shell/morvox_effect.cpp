#include "shell/morvox_effect.h"

#include <cstring>
#include <new>

namespace morvox {

namespace {

constexpr std::int32_t kUniqueId = fourCharCode('M', 'r', 'v', 'x');

// Parameter texts: eight characters and a terminating zero. The effect
// declares no parameters, so hosts have no reason to ask; they get these.
constexpr char kParameterLabel[] = "   dB   ";
constexpr char kParameterName[] = "  None  ";
static_assert(sizeof kParameterLabel == 9 && sizeof kParameterName == 9);

}  // namespace

MorvoxEffect::MorvoxEffect(audioMasterCallback host) noexcept
    : AudioEffectX(host, kProgramCount, 0)
{
    // The ring starts silent, so the first delay's worth of output is
    // silence rather than whatever the allocation held.
    std::memset(ring, 0, sizeof ring);
    programs = new (std::nothrow) MorvoxProgram[kProgramCount];
    if (programs) {
        for (int i = 0; i < kProgramCount; ++i)
            programs[i] = kBuiltInPrograms[i];
        curProgram = 0;
        loadProgram(0);
    }
    setNumInputs(2);
    setNumOutputs(2);
    setUniqueID(kUniqueId);
    canMono();
    canProcessReplacing();
    resetRing();
}

MorvoxEffect::~MorvoxEffect() { delete[] programs; }

void MorvoxEffect::setParameter(std::int32_t, float) noexcept {}

float MorvoxEffect::getParameter(std::int32_t) noexcept { return 1.0f; }

void MorvoxEffect::setProgram(std::int32_t program) noexcept
{
    // The host sees the new program at once; the audio side takes it up at
    // the start of the next block call. A program change includes a reset,
    // so it replaces whatever request is still pending.
    curProgram = program;
    pendingRequests.store(kProgramRequest | kResetRequest | static_cast<std::uint32_t>(program),
                          std::memory_order_release);
}

void MorvoxEffect::suspend() noexcept
{
    pendingRequests.fetch_or(kResetRequest, std::memory_order_release);
}

void MorvoxEffect::applyRequests() noexcept
{
    if (pendingRequests.load(std::memory_order_relaxed) == 0)
        return;
    const std::uint32_t requests = pendingRequests.exchange(0, std::memory_order_acquire);
    if (requests & kProgramRequest)
        loadProgram(static_cast<std::int32_t>(requests & kProgramMask));
    if (requests & kResetRequest)
        resetRing();
}

void MorvoxEffect::loadProgram(std::int32_t program) noexcept
{
    activeProgram = program;
    // Clears the filter's histories even when the type stays the same; what
    // it had run ahead is dropped with them.
    voiceFilter.setType(programs[program].filterType);
    voiceAhead = 0;
    voicedSinceType = 0;
}

void MorvoxEffect::getProgramName(char* name) noexcept
{
    if (name)
        std::memcpy(name, programs[curProgram].name, std::strlen(programs[curProgram].name) + 1);
}

void MorvoxEffect::setProgramName(char* name) noexcept
{
    if (!name)
        return;
    // A host may hand us any text; the field holds 23 characters and the
    // terminator, so a longer name is cut rather than written past the field.
    char* field = programs[curProgram].name;
    std::size_t length = 0;
    while (length < kProgramNameCapacity - 1 && name[length] != 0)
        ++length;
    std::memcpy(field, name, length);
    field[length] = 0;
}

void MorvoxEffect::getParameterLabel(std::int32_t, char* label) noexcept
{
    std::memcpy(label, kParameterLabel, sizeof kParameterLabel);
}

void MorvoxEffect::getParameterDisplay(std::int32_t, char*) noexcept
{
    // Nothing to display: the host's buffer stays as it was.
}

void MorvoxEffect::getParameterName(std::int32_t, char* text) noexcept
{
    std::memcpy(text, kParameterName, sizeof kParameterName);
}

void MorvoxEffect::resetRing() noexcept
{
    // Back to the start of the ring with a fresh frame grid. The converters,
    // the voice filter and the compressor keep their state. The delay's worth
    // of samples read out before the first new one is made silent, so that a
    // reset never replays audio from before it. The voice takes back what it
    // ran ahead on, which the reset drops from the stream.
    if (voiceAhead > 0)
        rewindVoice();
    readPos = 0;
    writeOffset = kRingDelay;
    frameOffset = kFrameLength;
    std::memset(ring, 0, kRingDelay * sizeof ring[0]);
}

}  // namespace morvox

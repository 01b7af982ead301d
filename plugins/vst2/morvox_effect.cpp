#include "plugins/vst2/morvox_effect.h"

#include <cstring>

#include "engine/product.h"

namespace morvox {

namespace {

// Parameter texts: eight characters and a terminating zero. The effect
// declares no parameters, so hosts have no reason to ask; they get these.
constexpr char kParameterLabel[] = "   dB   ";
constexpr char kParameterName[] = "  None  ";
static_assert(sizeof kParameterLabel == 9 && sizeof kParameterName == 9);

}  // namespace

MorvoxEffect::MorvoxEffect(audioMasterCallback host) noexcept : AudioEffectX(host, kProgramCount, 0)
{
    programs = heap::newArray<MorvoxProgram>(kProgramCount);
    if (programs) {
        for (int i = 0; i < kProgramCount; ++i)
            programs[i] = kBuiltInPrograms[i];
    }
    // The engine starts on program 0 with its ring reset.
    curProgram = 0;
    setNumInputs(2);
    setNumOutputs(2);
    setUniqueID(product::kVst2UniqueId);
    canMono();
    canProcessReplacing();
}

MorvoxEffect::~MorvoxEffect()
{
    heap::deleteArray(programs, kProgramCount);
}

void MorvoxEffect::process(float** inputs, float** outputs, std::int32_t sampleFrames) noexcept
{
    // Both outputs get the same samples.
    engine.process(inputs[0], outputs[0], sampleFrames, Engine::Output::Add, outputs[1]);
}

void MorvoxEffect::processReplacing(float** inputs, float** outputs, std::int32_t sampleFrames) noexcept
{
    engine.process(inputs[0], outputs[0], sampleFrames, Engine::Output::Replace, outputs[1]);
}

void MorvoxEffect::setParameter(std::int32_t, float) noexcept { }

float MorvoxEffect::getParameter(std::int32_t) noexcept
{
    return 1.0f;
}

void MorvoxEffect::setProgram(std::int32_t program) noexcept
{
    // The host sees the new program at once; the engine takes it up, with
    // a reset, at the start of the next block call.
    curProgram = program;
    engine.requestProgram(program);
}

void MorvoxEffect::suspend() noexcept
{
    engine.requestReset();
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

}  // namespace morvox

/*
 * Fills the C descriptor that a VST 2 host calls through and turns each of those calls into a
 * virtual call on the C++ object. The constructor stores the object's address and the C entries in
 * the descriptor; each entry reads that address back and forwards its arguments. Opcodes reach the
 * most derived dispatcher first: AudioEffectX answers the 2.0 ones and passes the rest to
 * AudioEffect, which calls the matching virtual method. effClose must be the last call, since it
 * deletes the object that contains the descriptor.
 */
#include "plugins/vst2/interface/audio_effect.h"

#include <cstring>

namespace {

AudioEffect* effectOf(AEffect* e) noexcept
{
    return static_cast<AudioEffect*>(e->object);
}

// The C entries of the descriptor. Each one finds the C++ object through the
// descriptor's `object` field.

std::intptr_t VSTCALLBACK dispatchEffect(AEffect* e, std::int32_t opcode, std::int32_t index, std::intptr_t value,
                                         void* ptr, float opt) noexcept
{
    AudioEffect* effect = effectOf(e);
    if (opcode == effClose) {
        // The descriptor lives inside the object: once the object is gone,
        // neither may be touched again.
        effect->dispatcher(opcode, index, value, ptr, opt);
        // The virtual destructor makes this run the derived class's destructor and use its
        // operator delete, so the object must have been created with new.
        delete effect;
        return 1;
    }
    return effect->dispatcher(opcode, index, value, ptr, opt);
}

void VSTCALLBACK processEffect(AEffect* e, float** inputs, float** outputs, std::int32_t sampleFrames) noexcept
{
    effectOf(e)->process(inputs, outputs, sampleFrames);
}

void VSTCALLBACK processReplacingEffect(AEffect* e, float** inputs, float** outputs, std::int32_t sampleFrames) noexcept
{
    effectOf(e)->processReplacing(inputs, outputs, sampleFrames);
}

void VSTCALLBACK setParameterEffect(AEffect* e, std::int32_t index, float value) noexcept
{
    effectOf(e)->setParameter(index, value);
}

float VSTCALLBACK getParameterEffect(AEffect* e, std::int32_t index) noexcept
{
    return effectOf(e)->getParameter(index);
}

}  // namespace

AudioEffect::AudioEffect(audioMasterCallback host, std::int32_t programs, std::int32_t params) noexcept
    : audioMaster(host), numPrograms(programs), numParams(params)
{
    // The descriptor has no initializer of its own. Fields not set below must start at zero, above
    // all `flags`, which setFlag changes bit by bit.
    std::memset(&cEffect, 0, sizeof cEffect);
    cEffect.magic = kEffectMagic;
    cEffect.dispatcher = dispatchEffect;
    cEffect.process = processEffect;
    cEffect.setParameter = setParameterEffect;
    cEffect.getParameter = getParameterEffect;
    cEffect.numPrograms = programs;
    cEffect.numParams = params;
    // One input and two outputs are only defaults; a derived constructor replaces them through
    // setNumInputs and setNumOutputs.
    cEffect.numInputs = 1;
    cEffect.numOutputs = 2;
    cEffect.ioRatio = 1.0f;
    cEffect.object = this;
    cEffect.uniqueID = fourCharCode('N', 'o', 'E', 'f');
    cEffect.version = 1;
    cEffect.processReplacing = processReplacingEffect;
}

AudioEffect::~AudioEffect() = default;

std::intptr_t AudioEffect::dispatcher(std::int32_t opcode, std::int32_t index, std::intptr_t value, void* ptr,
                                      float opt) noexcept
{
    // Texts go into host buffers; a host that passes none gets nothing written.
    char* text = static_cast<char*>(ptr);
    switch (opcode) {
    case effOpen:
        open();
        return 0;
    case effClose:
        close();
        return 0;
    case effSetProgram:
        // Derived effects may index a table with the current program, so only 0 to numPrograms - 1
        // gets through; with 3 programs, a value of 3 is ignored. The test comes before the cast
        // because narrowing a large 64-bit value first could wrap it into the range.
        if (value >= 0 && value < numPrograms)
            setProgram(static_cast<std::int32_t>(value));
        return 0;
    case effGetProgram:
        return getProgram();
    case effSetProgramName:
        if (text)
            setProgramName(text);
        return 0;
    case effGetProgramName:
        // The default getProgramName writes its terminator without testing the pointer, so this
        // check has to stay. The same goes for the three parameter texts below.
        if (text)
            getProgramName(text);
        return 0;
    case effGetParamLabel:
        if (text)
            getParameterLabel(index, text);
        return 0;
    case effGetParamDisplay:
        if (text)
            getParameterDisplay(index, text);
        return 0;
    case effGetParamName:
        if (text)
            getParameterName(index, text);
        return 0;
    case effSetSampleRate:
        setSampleRate(opt);
        return 0;
    case effSetBlockSize:
        setBlockSize(static_cast<std::int32_t>(value));
        return 0;
    case effMainsChanged:
        if (value == 0)
            suspend();
        else
            resume();
        return 0;
    case effIdentify:
        return fourCharCode('N', 'v', 'E', 'f');
    default:
        return 0;
    }
}

std::intptr_t AudioEffectX::dispatcher(std::int32_t opcode, std::int32_t index, std::intptr_t value, void* ptr,
                                       float opt) noexcept
{
    switch (opcode) {
    case effCanBeAutomated:
    case effGetNumProgramCategories:
    case effConnectInput:
    case effConnectOutput:
    case effKeysRequired:
        return 1;
    // One call carries both settings: the block size in `value`, the sample rate in `opt`.
    case effSetBlockSizeAndSampleRate:
        setBlockSize(static_cast<std::int32_t>(value));
        setSampleRate(opt);
        return 1;
    case effGetPlugCategory:
        return (cEffect.flags & effFlagsIsSynth) ? 2 : 0;
    case effGetVstVersion:
        return getVstVersion();
    default:
        // Reached only by opcodes without a case above. Those below or above the 2.0 range go on
        // to the base class, which answers 0 to what it does not know.
        if (opcode >= effProcessEvents && opcode <= effGetVstVersion)
            return 0;  // the remaining 2.0 queries: "no" and nothing written
        return AudioEffect::dispatcher(opcode, index, value, ptr, opt);
    }
}

// The effect-side base of the VST 2 interface: a C++ object that owns the
// descriptor handed to the host, fills it with the defaults, and turns the
// host's C calls into virtual calls on the object.
//
// AudioEffect covers the 1.x opcodes, AudioEffectX the 2.0 ones. Both answer
// every opcode the derived effect does not handle with the interface's
// default (0, and no text written). Every entry from the host is noexcept:
// no exception may cross into a host.
//
// Threads: the block calls arrive on the host's audio thread, dispatcher
// calls usually on its user-interface thread.
#pragma once

#include <cstdint>

#include "plugins/vst2/interface/aeffect.h"

class AudioEffect {
public:
    AudioEffect(audioMasterCallback audioMaster, std::int32_t numPrograms, std::int32_t numParams) noexcept;
    virtual ~AudioEffect();

    AudioEffect(const AudioEffect&) = delete;
    AudioEffect& operator=(const AudioEffect&) = delete;

    /// The member dispatcher; the descriptor's dispatcher trampoline calls it.
    virtual std::intptr_t dispatcher(std::int32_t opcode, std::int32_t index, std::intptr_t value, void* ptr,
                                     float opt) noexcept;

    virtual void open() noexcept { }
    virtual void close() noexcept { }
    virtual void suspend() noexcept { }
    virtual void resume() noexcept { }

    virtual void setSampleRate(float newRate) noexcept { sampleRate = newRate; }
    virtual void setBlockSize(std::int32_t newSize) noexcept { blockSize = newSize; }

    virtual void setParameter(std::int32_t /*index*/, float /*value*/) noexcept { }
    virtual float getParameter(std::int32_t /*index*/) noexcept { return 0.0f; }

    virtual void process(float** /*inputs*/, float** /*outputs*/, std::int32_t /*sampleFrames*/) noexcept { }
    virtual void processReplacing(float** /*inputs*/, float** /*outputs*/, std::int32_t /*sampleFrames*/) noexcept { }

    virtual void setProgram(std::int32_t program) noexcept { curProgram = program; }
    virtual std::int32_t getProgram() noexcept { return curProgram; }
    virtual void setProgramName(char* /*name*/) noexcept { }
    virtual void getProgramName(char* name) noexcept { name[0] = 0; }

    virtual void getParameterLabel(std::int32_t /*index*/, char* label) noexcept { label[0] = 0; }
    virtual void getParameterDisplay(std::int32_t /*index*/, char* text) noexcept { text[0] = 0; }
    virtual void getParameterName(std::int32_t /*index*/, char* text) noexcept { text[0] = 0; }

    AEffect* getAeffect() noexcept { return &cEffect; }
    float getSampleRate() const noexcept { return sampleRate; }
    std::int32_t getBlockSize() const noexcept { return blockSize; }

    void setNumInputs(std::int32_t inputs) noexcept { cEffect.numInputs = inputs; }
    void setNumOutputs(std::int32_t outputs) noexcept { cEffect.numOutputs = outputs; }
    void setUniqueID(std::int32_t id) noexcept { cEffect.uniqueID = id; }
    void canMono(bool state = true) noexcept { setFlag(effFlagsCanMono, state); }
    void canProcessReplacing(bool state = true) noexcept { setFlag(effFlagsCanReplacing, state); }

protected:
    audioMasterCallback audioMaster;
    float sampleRate = 44100.0f;
    std::int32_t blockSize = 1024;
    std::int32_t numPrograms;
    std::int32_t numParams;
    std::int32_t curProgram = 0;
    AEffect cEffect;

private:
    void setFlag(std::int32_t flag, bool state) noexcept
    {
        cEffect.flags = state ? (cEffect.flags | flag) : (cEffect.flags & ~flag);
    }
};

class AudioEffectX : public AudioEffect {
public:
    using AudioEffect::AudioEffect;

    std::intptr_t dispatcher(std::int32_t opcode, std::int32_t index, std::intptr_t value, void* ptr,
                             float opt) noexcept override;

    /// The interface revision this effect implements: 2.0.
    virtual std::int32_t getVstVersion() noexcept { return 2; }
};

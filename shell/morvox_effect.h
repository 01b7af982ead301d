// The effect object: everything a host instance of the plug-in is at run
// time. It owns the program table and, by value, every buffer, counter and
// DSP component of the block pipeline, so that an instance is a single heap
// object plus its small program table, and nothing is allocated while audio
// runs.
//
// Threads: the constructor, the destructor and the dispatcher operations
// (programs, names, suspend) run on whatever thread the host uses for them;
// `process` and `processReplacing` run on the host's audio thread. The host
// must not overlap a program change, a suspend or the close with a block call.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <new>

#include "shell/morvox_program.h"
#include "vst/audio_effect.h"

namespace morvox {

class MorvoxEffect : public AudioEffectX {
public:
    explicit MorvoxEffect(audioMasterCallback host) noexcept;
    ~MorvoxEffect() override;

    /// False when the program table could not be allocated; such an object
    /// must not be handed to a host.
    bool isUsable() const noexcept { return programs != nullptr; }

    // Instances come from the C allocator directly: a failed allocation
    // answers null without going through the C++ exception machinery, whose
    // first use on a thread would itself allocate.
    static void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size); }
    static void operator delete(void* block) noexcept { std::free(block); }

    void setParameter(std::int32_t index, float value) noexcept override;
    float getParameter(std::int32_t index) noexcept override;
    void process(float** inputs, float** outputs, std::int32_t sampleFrames) noexcept override;
    void processReplacing(float** inputs, float** outputs, std::int32_t sampleFrames) noexcept override;
    void setProgram(std::int32_t program) noexcept override;
    void setProgramName(char* name) noexcept override;
    void getProgramName(char* name) noexcept override;
    void getParameterLabel(std::int32_t index, char* label) noexcept override;
    void getParameterDisplay(std::int32_t index, char* text) noexcept override;
    void getParameterName(std::int32_t index, char* text) noexcept override;
    void suspend() noexcept override;

private:
    MorvoxProgram* programs = nullptr;
};

}  // namespace morvox

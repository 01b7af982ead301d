// The VST 2 effect: what a VST 2 host sees of an instance. It answers the
// dispatcher (programs and their names, the parameter stubs, suspend) and
// hands the block calls to the engine, which owns the whole block chain.
//
// Threads: the constructor, the destructor and the dispatcher operations
// run on whatever thread the host uses for them; `process` and
// `processReplacing` run on the host's audio thread. A program change or a
// suspend reaches the engine as a request that the next block call carries
// out (engine.h), so a host may pick a program from a preset menu while
// audio runs. Only closing the effect during a block call remains the
// host's to avoid.
#pragma once

#include <cstdint>

#include "engine/engine.h"
#include "engine/programs.h"
#include "plugins/common/heap.h"
#include "plugins/vst2/interface/audio_effect.h"

namespace morvox {

/// Allocated by the entry point with new (std::nothrow) (CHeap).
class MorvoxEffect : public AudioEffectX, public CHeap {
public:
    explicit MorvoxEffect(audioMasterCallback host) noexcept;
    ~MorvoxEffect() override;

    /// False when the program table could not be allocated; such an object
    /// must not be handed to a host.
    bool isUsable() const noexcept { return programs != nullptr; }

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
    /// The program table: the built-in programs, whose names the host may
    /// change for the life of the instance. The engine works from the
    /// built-in settings, which never change.
    MorvoxProgram* programs = nullptr;
    Engine engine;
};

}  // namespace morvox

// The VST 3 front end's one object: component, audio processor and edit
// controller in one (a single-component effect), also answering the unit
// and program-list interface and the process-context requirements (none).
// One mono input and one mono output bus, 32-bit samples, the parameters
// of parameters.h, the state of state.h, bypass through bypass_line.h.
//
// Threads. The host calls the component, controller and unit interfaces on
// its main thread [ui], process on its audio thread [audio] (setProcessing
// on either). What both sides touch is atomic: the parameters' values (one
// word, parameters.h), the stage of the life cycle, the delay last
// reported. The handler's restartComponent is called from [ui] entry
// points only (setParamNormalized, the state loads), never from process.
//
// Program changes. A program reaches the engine at a block start: a
// parameter change at offset 0 of a block acts from that block, one later
// in the block from the next block, a value that selects the program
// already playing changes nothing; setParamNormalized and state loads act
// from the next block. Bypass switches by the same rule.
//
// Delay. getLatencySamples answers the delay of the program that was
// selected at the last setActive(true) (before any: the current program's).
// When the host sets, on the controller side, a program that needs another
// delay than the one last reported, the plug-in asks for a restart with
// kLatencyChanged (once per activation); the next setActive(true) takes the
// new delay. A program changed by automation alone reaches the sound at
// once and the reported delay at the next activation.
//
// Reset. From every setActive(true) on, the output is that of a new
// instance with the current settings: the engine restarts (ProgramHandOff),
// the bypass line is cleared.
#pragma once

#include <atomic>

#include "engine/engine.h"
#include "plugins/common/heap.h"
#include "plugins/common/program_handoff.h"
#include "plugins/vst3/bypass_line.h"
#include "plugins/vst3/parameters.h"
#include "plugins/vst3/vst3_interface.h"

namespace morvox::vst3 {

/// Morvox's class id, in this platform's byte order.
Uid classId() noexcept;

// IComponent and IEditController each have a setState and a getState of
// one signature for different data; one function in the object would fill
// both slots. These two faces give each pair its own functions.
class ComponentFace : public IComponent {
public:
    tresult setState(IBStream* state) final;
    tresult getState(IBStream* state) final;
};

class ControllerFace : public IEditController {
public:
    tresult setState(IBStream* state) final;
    tresult getState(IBStream* state) final;
};

class Plugin final : public ComponentFace,
                     public IAudioProcessor,
                     public ControllerFace,
                     public IUnitInfo,
                     public IProcessContextRequirements,
                     public CHeap {
public:
    Plugin() noexcept;

    // FUnknown, for every face.
    tresult queryInterface(const char* iid, void** object) override;
    uint32 addRef() override;
    uint32 release() override;

    // IPluginBase.
    tresult initialize(FUnknown* context) override;
    tresult terminate() override;

    // IComponent (its state pair: loadComponentState, saveComponentState).
    tresult getControllerClassId(char* cid) override;
    tresult setIoMode(int32 mode) override;
    int32 getBusCount(int32 type, int32 direction) override;
    tresult getBusInfo(int32 type, int32 direction, int32 index, BusInfo* info) override;
    tresult getRoutingInfo(RoutingInfo* in, RoutingInfo* out) override;
    tresult activateBus(int32 type, int32 direction, int32 index, TBool state) override;
    tresult setActive(TBool state) override;
    tresult loadComponentState(IBStream* state) noexcept;
    tresult saveComponentState(IBStream* state) noexcept;

    // IAudioProcessor.
    tresult setBusArrangements(SpeakerArrangement* inputs, int32 numIns, SpeakerArrangement* outputs,
                               int32 numOuts) override;
    tresult getBusArrangement(int32 direction, int32 index, SpeakerArrangement* arrangement) override;
    tresult canProcessSampleSize(int32 symbolicSampleSize) override;
    uint32 getLatencySamples() override;
    tresult setupProcessing(ProcessSetup* setup) override;
    tresult setProcessing(TBool state) override;
    tresult process(ProcessData* data) override;
    uint32 getTailSamples() override;

    // IProcessContextRequirements.
    uint32 getProcessContextRequirements() override { return 0; }

    // IEditController (its state pair: the controller holds nothing of its
    // own, so it saves nothing and any controller state loads).
    tresult setComponentState(IBStream* state) override;
    int32 getParameterCount() override { return kParameterCount; }
    tresult getParameterInfo(int32 index, ParameterInfo* info) override;
    tresult getParamStringByValue(ParamID id, ParamValue normalized, char16_t* text) override;
    tresult getParamValueByString(ParamID id, char16_t* text, ParamValue* normalized) override;
    ParamValue normalizedParamToPlain(ParamID id, ParamValue normalized) override;
    ParamValue plainParamToNormalized(ParamID id, ParamValue plain) override;
    ParamValue getParamNormalized(ParamID id) override;
    tresult setParamNormalized(ParamID id, ParamValue normalized) override;
    tresult setComponentHandler(IComponentHandler* handler) override;
    void* createView(const char*) override { return nullptr; }

    // IUnitInfo: the root unit with the one program list.
    int32 getUnitCount() override { return 1; }
    tresult getUnitInfo(int32 index, UnitInfo* info) override;
    int32 getProgramListCount() override { return 1; }
    tresult getProgramListInfo(int32 index, ProgramListInfo* info) override;
    tresult getProgramName(int32 listId, int32 programIndex, char16_t* name) override;
    tresult getProgramInfo(int32, int32, const char*, char16_t*) override { return kResultFalse; }
    tresult hasProgramPitchNames(int32, int32) override { return kResultFalse; }
    tresult getProgramPitchName(int32, int32, std::int16_t, char16_t*) override { return kResultFalse; }
    int32 getSelectedUnit() override { return kRootUnitId; }
    tresult selectUnit(int32 unitId) override { return unitId == kRootUnitId ? kResultTrue : kInvalidArgument; }
    tresult getUnitByBus(int32, int32, int32, int32, int32*) override { return kResultFalse; }
    tresult setUnitProgramData(int32, int32, IBStream*) override { return kNotImplemented; }

private:
    Settings settings() const noexcept { return Settings::unpack(settings_.load(std::memory_order_acquire)); }
    /// Stores new settings. [any]
    void store(const Settings& settings) noexcept { settings_.store(settings.pack(), std::memory_order_release); }
    /// Changes one field, keeping what another thread wrote to the other.
    void storeProgram(int program) noexcept;
    void storeBypass(bool bypass) noexcept;
    /// After the host selected `program` on the controller side: asks for a
    /// restart when it needs another delay than the one last reported. [ui]
    void announceDelayOf(int program) noexcept;
    /// Reads one block's parameter changes: the settings at its start into
    /// `now`, at its end into `next`. [audio]
    void readChanges(IParameterChanges* changes, Settings* now, Settings* next) noexcept;
    /// Runs the engine and the bypass line over one block. [audio]
    void render(const float* input, float* output, int n, bool bypass) noexcept;

    enum class Stage { Created, Initialized, Active };

    std::atomic<uint32> references_{1};
    std::atomic<Stage> stage_{Stage::Created};
    std::atomic<bool> processing_{false};
    std::atomic<uint32> settings_{Settings{}.pack()};
    /// The delay reported to the host: the one in force since the last
    /// setActive(true), or while inactive the current program's.
    std::atomic<int> latency_{Engine::latency(0)};
    /// A restart for the delay was requested during this activation.
    std::atomic<bool> restartRequested_{false};
    IComponentHandler* handler_ = nullptr;                                      // [ui], one reference held
    SpeakerArrangement arrangement_[2] = {kArrangementMono, kArrangementMono};  // input, output
    int maxSamples_ = 0;
    /// What the output showed last: bypassed or not. [audio]
    bool shownBypass_ = false;
    Engine engine_;
    ProgramHandOff handOff_{engine_};
    BypassLine bypassLine_;
    /// Stand-ins for a bus the host gives no buffer for: silence in, a
    /// place for output nobody hears.
    float silence_[Engine::kMaxPiece] = {};
    float discarded_[Engine::kMaxPiece];
};

static_assert(std::atomic<uint32>::is_always_lock_free && std::atomic<int>::is_always_lock_free &&
              std::atomic<bool>::is_always_lock_free);

}  // namespace morvox::vst3

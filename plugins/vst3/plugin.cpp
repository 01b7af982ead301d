// The object's identity and life cycle: interface queries, reference
// counting, initialize/terminate, buses and the component state.
#include <cstring>

#include "engine/product.h"
#include "plugins/vst3/morvox_vst3.h"
#include "plugins/vst3/state.h"

namespace morvox::vst3 {

namespace {

/// The class id's 16 bytes, kept whole in the binary (not only spread over
/// the code as immediate operands), so that an installer can tell
/// Morvox's bundle by them.
[[gnu::used]] constexpr Uid kClassId = makeUid(product::kVst3ClassId.words[0], product::kVst3ClassId.words[1],
                                               product::kVst3ClassId.words[2], product::kVst3ClassId.words[3]);

}  // namespace

Uid classId() noexcept
{
    return kClassId;
}

Plugin::Plugin() noexcept
{
    bypassLine_.clear(Engine::latency(0));
}

tresult Plugin::queryInterface(const char* iid, void** object)
{
    if (!object)
        return kInvalidArgument;
    *object = nullptr;
    if (!iid)
        return kNoInterface;
    // One sub-object per interface; the base interfaces of IComponent are
    // answered with the component.
    IComponent* component = static_cast<ComponentFace*>(this);
    IEditController* controller = static_cast<ControllerFace*>(this);
    if (sameUid(iid, kFUnknownIid) || sameUid(iid, kIPluginBaseIid) || sameUid(iid, kIComponentIid))
        *object = component;
    else if (sameUid(iid, kIAudioProcessorIid))
        *object = static_cast<IAudioProcessor*>(this);
    else if (sameUid(iid, kIEditControllerIid))
        *object = controller;
    else if (sameUid(iid, kIUnitInfoIid))
        *object = static_cast<IUnitInfo*>(this);
    else if (sameUid(iid, kIProcessContextRequirementsIid))
        *object = static_cast<IProcessContextRequirements*>(this);
    else
        return kNoInterface;
    addRef();
    return kResultOk;
}

uint32 Plugin::addRef()
{
    return references_.fetch_add(1, std::memory_order_relaxed) + 1;
}

uint32 Plugin::release()
{
    const uint32 left = references_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) {
        terminate();
        delete this;
    }
    return left;
}

tresult Plugin::initialize(FUnknown*)
{
    // The context (the host application) offers nothing Morvox needs. A
    // second initialize is answered as the first.
    Stage expected = Stage::Created;
    stage_.compare_exchange_strong(expected, Stage::Initialized, std::memory_order_acq_rel);
    return kResultOk;
}

tresult Plugin::terminate()
{
    // In any state: a host that forgot to deactivate leaves nothing running.
    setActive(false);
    stage_.store(Stage::Created, std::memory_order_release);
    setComponentHandler(nullptr);
    return kResultOk;
}

tresult Plugin::getControllerClassId(char*)
{
    // Processor and controller are this one object: no second class.
    return kNotImplemented;
}

tresult Plugin::setIoMode(int32)
{
    return kResultOk;
}

int32 Plugin::getBusCount(int32 type, int32 direction)
{
    return type == kAudio && (direction == kInput || direction == kOutput) ? 1 : 0;
}

tresult Plugin::getBusInfo(int32 type, int32 direction, int32 index, BusInfo* info)
{
    if (!info || type != kAudio || (direction != kInput && direction != kOutput) || index != 0)
        return kInvalidArgument;
    std::memset(info, 0, sizeof *info);
    info->mediaType = kAudio;
    info->direction = direction;
    info->channelCount = 1;
    copyText(direction == kInput ? "Input" : "Output", info->name, 128);
    info->busType = kMain;
    info->flags = kDefaultActive;
    return kResultOk;
}

tresult Plugin::getRoutingInfo(RoutingInfo*, RoutingInfo*)
{
    return kNotImplemented;
}

tresult Plugin::activateBus(int32 type, int32 direction, int32 index, TBool)
{
    // The buses are always processed; an inactive one just gets no buffer.
    return getBusCount(type, direction) > index && index >= 0 ? kResultOk : kInvalidArgument;
}

tresult Plugin::setBusArrangements(SpeakerArrangement* inputs, int32 numIns, SpeakerArrangement* outputs, int32 numOuts)
{
    // Any one-speaker arrangement each way (hosts name mono differently);
    // never while active.
    if (!inputs || !outputs || numIns != 1 || numOuts != 1 || std::popcount(inputs[0]) != 1 ||
        std::popcount(outputs[0]) != 1 || stage_.load(std::memory_order_acquire) == Stage::Active)
        return kResultFalse;
    arrangement_[0] = inputs[0];
    arrangement_[1] = outputs[0];
    return kResultTrue;
}

tresult Plugin::getBusArrangement(int32 direction, int32 index, SpeakerArrangement* arrangement)
{
    if (!arrangement || (direction != kInput && direction != kOutput) || index != 0)
        return kInvalidArgument;
    *arrangement = arrangement_[direction];
    return kResultTrue;
}

// --- State --------------------------------------------------------------------

tresult ComponentFace::setState(IBStream* state)
{
    return static_cast<Plugin*>(this)->loadComponentState(state);
}

tresult ComponentFace::getState(IBStream* state)
{
    return static_cast<Plugin*>(this)->saveComponentState(state);
}

tresult ControllerFace::setState(IBStream*)
{
    return kResultOk;
}

tresult ControllerFace::getState(IBStream*)
{
    return kResultOk;
}

tresult Plugin::loadComponentState(IBStream* stream) noexcept
{
    Settings loaded;
    if (!stream || !state::read(*stream, &loaded))
        return kResultFalse;
    store(loaded);
    announceDelayOf(loaded.program);
    return kResultOk;
}

tresult Plugin::saveComponentState(IBStream* stream) noexcept
{
    return stream && state::write(*stream, settings()) ? kResultOk : kResultFalse;
}

tresult Plugin::setComponentState(IBStream* stream)
{
    // The controller is this object: the same state again changes nothing;
    // another one (a host that loads only through the controller side)
    // takes effect as through the component.
    return loadComponentState(stream);
}

tresult Plugin::setComponentHandler(IComponentHandler* handler)
{
    if (handler == handler_)
        return kResultOk;
    if (handler)
        handler->addRef();
    if (handler_)
        handler_->release();
    handler_ = handler;
    return kResultOk;
}

}  // namespace morvox::vst3

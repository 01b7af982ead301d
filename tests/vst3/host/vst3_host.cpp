/*
 * Loads the plug-in bundle, stands in for the host objects it talks to, and plays a reproducible
 * sequence of host actions through it. A Vst3Module has to outlive each Vst3Instance made from its
 * factory, since the instance's code lives in the loaded binary. Parameter points passed to an
 * instance become per-id queues in a ParameterChanges that lives for one process call, and state
 * travels through a MemoryStream. fixedSession draws its steps from a seeded generator, and
 * playSession maps them onto an instance that start has already activated, moving through input
 * and output only on Block steps.
 */
#include "tests/vst3/host/vst3_host.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <type_traits>

#include "engine/product.h"
#include "tests/clap/host/clap_host.h"
#include "tools/host/loaded_module.h"

namespace morvox::vst3test {

Uid morvoxClassId()
{
    const auto& words = product::kVst3ClassId.words;
    return makeUid(words[0], words[1], words[2], words[3]);
}

std::string bundleBinary(const std::string& bundle)
{
#if defined(_WIN32)
    return bundle + "/Contents/x86_64-win/morvox.vst3";
#elif defined(__aarch64__)
    return bundle + "/Contents/aarch64-linux/morvox.so";
#else
    return bundle + "/Contents/x86_64-linux/morvox.so";
#endif
}

// --- Module ---------------------------------------------------------------------

Vst3Module::Vst3Module(const std::string& bundle)
{
    // Each early return below leaves factory_ null, so ok() is false, while handle_ and entered_
    // record how far loading got for the destructor to undo.
    const std::string binary = bundleBinary(bundle);
    handle_ = host::openModule(binary, error_);
    if (!handle_)
        return;
#if defined(_WIN32)
    // Optional on Windows.
    if (auto init = reinterpret_cast<InitDllProc>(symbol("InitDll")); init && !init()) {
        error_ = "InitDll answered false";
        return;
    }
    entered_ = true;
#else
    auto entry = reinterpret_cast<ModuleEntryProc>(symbol("ModuleEntry"));
    // ModuleExit is checked before entering, so the destructor can call it without testing for
    // null once entered_ is set.
    if (!entry || !symbol("ModuleExit")) {
        error_ = binary + " exports no ModuleEntry or ModuleExit";
        return;
    }
    if (!entry(handle_)) {
        error_ = "ModuleEntry answered false";
        return;
    }
    entered_ = true;
#endif
    auto getFactory = reinterpret_cast<GetFactoryProc>(symbol("GetPluginFactory"));
    factory_ = getFactory ? getFactory() : nullptr;
    if (!factory_)
        error_ = binary + " gives no factory";
}

Vst3Module::~Vst3Module()
{
    // Order matters: the factory's code is inside the module, so it is released before the exit
    // function runs, and the binary is unloaded last.
    if (factory_)
        factory_->release();
    if (entered_) {
#if defined(_WIN32)
        if (auto exit = reinterpret_cast<ExitDllProc>(symbol("ExitDll")))
            exit();
#else
        reinterpret_cast<ModuleExitProc>(symbol("ModuleExit"))();
#endif
    }
    if (handle_)
        host::closeModule(handle_);
}

void* Vst3Module::symbol(const char* name) const
{
    return host::moduleSymbol(handle_, name);
}

// --- Host objects ---------------------------------------------------------------

namespace {

/// queryInterface of a host object that is `self` for FUnknown and `iid`.
tresult answer(void* self, const Uid& own, const char* iid, void** object)
{
    // A null or unknown iid stores nullptr and gives kNoInterface. No reference is added here, so
    // a class that counts references has to do that itself, as Handler does.
    if (!object)
        return kInvalidArgument;
    *object = iid && (sameUid(iid, kFUnknownIid) || sameUid(iid, own)) ? self : nullptr;
    return *object ? kResultOk : kNoInterface;
}

}  // namespace

ParameterChanges::ParameterChanges(const std::vector<ParamPoint>& points)
{
    // Points keep their given order inside a queue and are not sorted, so callers pass them in
    // offset order. Ids 0, 1, 0 give two queues: id 0 with the first and third points, id 1 with
    // the second.
    for (const auto& point : points) {
        auto queue =
            std::find_if(queues_.begin(), queues_.end(), [&](Queue& q) { return q.getParameterId() == point.id; });
        if (queue == queues_.end()) {
            queues_.emplace_back(point.id);
            // emplace_back can reallocate the vector and invalidate the iterator, so it is taken
            // anew from the end.
            queue = queues_.end() - 1;
        }
        queue->points_.emplace_back(point.offset, point.value);
    }
}

tresult ParameterChanges::queryInterface(const char* iid, void** object)
{
    return answer(this, kIParameterChangesIid, iid, object);
}

IParamValueQueue* ParameterChanges::getParameterData(int32 index)
{
    // The pointer refers into queues_, which does not change after construction, so it stays valid
    // as long as this object lives.
    return index >= 0 && index < getParameterCount() ? &queues_[static_cast<std::size_t>(index)] : nullptr;
}

tresult ParameterChanges::Queue::queryInterface(const char* iid, void** object)
{
    return answer(this, kIParamValueQueueIid, iid, object);
}

tresult ParameterChanges::Queue::getPoint(int32 index, int32* offset, ParamValue* value)
{
    if (index < 0 || index >= getPointCount() || !offset || !value)
        return kInvalidArgument;
    *offset = points_[static_cast<std::size_t>(index)].first;
    *value = points_[static_cast<std::size_t>(index)].second;
    return kResultOk;
}

tresult MemoryStream::queryInterface(const char* iid, void** object)
{
    return answer(this, kIBStreamIid, iid, object);
}

tresult MemoryStream::read(void* buffer, int32 bytes, int32* bytesRead)
{
    // seek and the transfers keep position_ at or below the size, so this subtraction cannot wrap.
    const std::size_t left = bytes_.size() - position_;
    if (left == 0 && failing_ && bytes > 0)
        return kInternalError;
    // A negative count is raised to 0 before the cast, which would otherwise turn it into a huge
    // size. With 10 bytes, a chunk of 4 and requests for 8, successive reads give 4, 4, 2 and then
    // 0, each with kResultOk unless failing_ is set.
    const std::size_t n = std::min({left, chunk_, static_cast<std::size_t>(std::max(bytes, 0))});
    if (n > 0)
        std::memcpy(buffer, bytes_.data() + position_, n);
    position_ += n;
    if (bytesRead)
        *bytesRead = static_cast<int32>(n);
    return kResultOk;
}

tresult MemoryStream::write(void* buffer, int32 bytes, int32* bytesWritten)
{
    if (failing_)
        return kInternalError;
    const std::size_t n = std::min(chunk_, static_cast<std::size_t>(std::max(bytes, 0)));
    const auto* from = static_cast<const unsigned char*>(buffer);
    bytes_.insert(bytes_.begin() + static_cast<long>(position_), from, from + n);
    position_ += n;
    if (bytesWritten)
        *bytesWritten = static_cast<int32>(n);
    return kResultOk;
}

tresult MemoryStream::seek(int64 position, int32 mode, int64* result)
{
    // Any mode other than set or current counts from the end: with 10 bytes, position -3 gives 7.
    const int64 base = mode == kIBSeekSet ? 0
        : mode == kIBSeekCur              ? static_cast<int64>(position_)
                                          : static_cast<int64>(bytes_.size());
    const int64 target = base + position;
    // The end itself is a valid target. A target outside the stream is refused with the position
    // unchanged.
    if (target < 0 || target > static_cast<int64>(bytes_.size()))
        return kInvalidArgument;
    position_ = static_cast<std::size_t>(target);
    if (result)
        *result = target;
    return kResultOk;
}

tresult MemoryStream::tell(int64* position)
{
    if (!position)
        return kInvalidArgument;
    *position = static_cast<int64>(position_);
    return kResultOk;
}

// --- Instance -------------------------------------------------------------------

tresult Vst3Instance::Handler::queryInterface(const char* iid, void** object)
{
    // The handler is a member of the instance, so its count only records references and reaching
    // zero deletes nothing.
    const tresult result = answer(this, kIComponentHandlerIid, iid, object);
    if (result == kResultOk)
        addRef();
    return result;
}

tresult Vst3Instance::Handler::restartComponent(int32 flags)
{
    owner_.restartRequests_.fetch_add(1);
    owner_.lastRestartFlags_.store(flags);
    // The restart runs synchronously, inside the plug-in's own call, and only while the instance
    // is active. The latency is read after it, so delayInside_ holds the value seen once the
    // plug-in has been set up again.
    if (owner_.restartInside_ && owner_.active_) {
        owner_.restart();
        owner_.delayInside_ = owner_.processor_->getLatencySamples();
    }
    return kResultOk;
}

Vst3Instance::Vst3Instance(const Vst3Module& module)
{
    IPluginFactory* factory = module.factory();
    if (!factory)
        return;
    const Uid cid = morvoxClassId();
    void* object = nullptr;
    if (factory->createInstance(cid.bytes, kIComponentIid.bytes, &object) != kResultOk || !object)
        return;
    component_ = static_cast<IComponent*>(object);
    // component_ is already set here, so if initialize fails the destructor still terminates and
    // releases the component.
    if (component_->initialize(nullptr) != kResultOk)
        return;
    // Deduces the interface type from the target pointer, so the void pointer is cast back to the
    // interface that was asked for. The target stays null when the query fails.
    auto query = [&](const Uid& iid, auto** into) {
        void* found = nullptr;
        if (component_->queryInterface(iid.bytes, &found) == kResultOk)
            *into = static_cast<std::remove_pointer_t<decltype(into)>>(found);
    };
    query(kIAudioProcessorIid, &processor_);
    query(kIEditControllerIid, &controller_);
    query(kIUnitInfoIid, &units_);
    // The handler is attached only when all three interfaces were found, because && stops at the
    // first null.
    ok_ = processor_ && controller_ && units_ && controller_->setComponentHandler(&handler_) == kResultOk;
}

Vst3Instance::~Vst3Instance()
{
    if (!component_)
        return;
    if (active_)
        stop();
    // Detaches the handler while it still exists, before terminate. The queried interfaces each
    // hold a reference of their own and are released before the component.
    if (controller_)
        controller_->setComponentHandler(nullptr);
    component_->terminate();
    for (FUnknown* face :
         {static_cast<FUnknown*>(processor_), static_cast<FUnknown*>(controller_), static_cast<FUnknown*>(units_)})
        if (face)
            face->release();
    component_->release();
}

bool Vst3Instance::start(double sampleRate, int32 maxSamples)
{
    // Stored before any call can fail, so restart repeats the last requested rate and size.
    sampleRate_ = sampleRate;
    maxSamples_ = maxSamples;
    ProcessSetup setup = {kRealtime, kSample32, maxSamples, sampleRate};
    if (processor_->setupProcessing(&setup) != kResultOk || component_->setActive(1) != kResultOk)
        return false;
    // Set before setProcessing, so that if that call fails the destructor still deactivates the
    // component.
    active_ = true;
    return processor_->setProcessing(1) == kResultOk;
}

void Vst3Instance::stop()
{
    processor_->setProcessing(0);
    component_->setActive(0);
    active_ = false;
}

bool Vst3Instance::restart()
{
    // start overwrites the stored rate and size with the same values, so restarts can be repeated.
    stop();
    return start(sampleRate_, maxSamples_);
}

tresult Vst3Instance::process(const float* in, float* out, int32 n, const std::vector<ParamPoint>& points,
                              bool* outputSilent)
{
    // The bus structure takes non-const channel pointers, hence the cast; the host itself does not
    // write through it.
    float* inputs[1] = {const_cast<float*>(in)};
    float* outputs[1] = {out};
    AudioBusBuffers input{};
    input.numChannels = 1;
    input.channelBuffers32 = inputs;
    AudioBusBuffers output{};
    output.numChannels = 1;
    output.silenceFlags = 1;
    output.channelBuffers32 = outputs;
    // The queues, bus structures and pointer arrays are all locals, so they are valid only during
    // this call.
    ParameterChanges changes(points);
    ProcessData data{};
    data.processMode = kRealtime;
    data.symbolicSampleSize = kSample32;
    data.numSamples = n;
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &input;
    data.outputs = &output;
    // A block without changes passes a null list, whereas flush passes a list even when it is
    // empty.
    data.inputParameterChanges = points.empty() ? nullptr : &changes;
    const tresult result = processor_->process(&data);
    // Bit 0 stands for the single output channel. It was preset to 1, so it reads false only if
    // the plug-in cleared it.
    if (outputSilent)
        *outputSilent = (output.silenceFlags & 1u) != 0;
    return result;
}

tresult Vst3Instance::flush(const std::vector<ParamPoint>& points)
{
    ParameterChanges changes(points);
    ProcessData data{};
    data.symbolicSampleSize = kSample32;
    data.inputParameterChanges = &changes;
    return processor_->process(&data);
}

std::vector<unsigned char> Vst3Instance::save()
{
    MemoryStream stream;
    return component_->getState(&stream) == kResultOk ? stream.bytes() : std::vector<unsigned char>{};
}

tresult Vst3Instance::load(const std::vector<unsigned char>& bytes, std::size_t chunk)
{
    MemoryStream stream(bytes, chunk);
    const tresult component = component_->setState(&stream);
    // setState has moved the position, so the controller would otherwise start reading where the
    // component stopped. Both calls are made even if the first fails, and the component's error is
    // the one reported.
    stream.rewind();
    const tresult controller = controller_->setComponentState(&stream);
    return component != kResultOk ? component : controller;
}

// --- The fixed session ----------------------------------------------------------

namespace {

/// xorshift32: the same numbers everywhere.
class Draw {
public:
    std::uint32_t next()
    {
        // The state must never be 0, since xorshift would then return 0 for ever; the seed is
        // non-zero and these steps keep it so.
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }
    std::uint32_t below(std::uint32_t n) { return next() % n; }

private:
    std::uint32_t state_ = 0x3c6ef372u;
};

/// A normalised program value: anywhere in a band, on a step, outside
/// 0 .. 1, or NaN.
double programValue(Draw& draw)
{
    // Drawn first, even for the cases that ignore it. Of the eight cases one gives NaN, one a
    // value out of range, two an exact step and four a point in a band. For program 3 the step is
    // 3/7, about 0.4286, and the middle of the band is 3.5/8 = 0.4375.
    const double program = draw.below(8);
    switch (draw.below(8)) {
    case 0:
        return std::numeric_limits<double>::quiet_NaN();
    case 1:
        return draw.below(2) ? -0.25 : 1.5;
    case 2:
    case 3:
        return program / 7.0;
    default: {
        constexpr double kWithin[] = {0.0, 0.01, 0.5, 0.99};
        return (program + kWithin[draw.below(4)]) / 8.0;
    }
    }
}

}  // namespace

std::vector<SessionStep> fixedSession()
{
    // The largest size equals the default maxSamples of Vst3Instance::start, so an instance
    // started with the defaults can take each block.
    constexpr std::int32_t kSizes[] = {0, 1, 2, 3, 7, 64, 441, 512, 1000, 2719, 2720, 4096, kSessionMaxSamples};
    constexpr std::uint32_t kSizeCount = sizeof kSizes / sizeof kSizes[0];
    // One generator feeds the whole session, so adding, removing or reordering any draw changes
    // every step drawn after it.
    Draw draw;
    std::vector<SessionStep> steps;
    for (int program = 0; program < 8; ++program) {
        steps.push_back({SessionStep::Block, 512, {{kProgramParamId, 0, program / 7.0}}});
        for (int round = 0; round < 24; ++round) {
            SessionStep step{SessionStep::Block, kSizes[draw.below(kSizeCount)], {}};
            // Gives 0 to frames - 1. The lower bound of 1 avoids a modulo by zero for an empty
            // block, whose offset is then 0.
            const auto offset = [&] { return static_cast<std::int32_t>(draw.below(std::max(step.frames, 1))); };
            // Each round ends by pushing its block, so a restart, flush or controller change drawn
            // here comes just before that block. Values 8 to 13 leave the block plain.
            switch (draw.below(14)) {
            case 0:
                steps.push_back({SessionStep::Restart, 0, {}});
                break;
            case 1:
                steps.push_back({SessionStep::Flush, 0, {{kProgramParamId, 0, programValue(draw)}}});
                break;
            case 2:
                steps.push_back({SessionStep::SetParam, 0, {{kProgramParamId, 0, programValue(draw)}}});
                break;
            case 3:
            case 4: {
                // One to three changes in offset order, the first often at 0.
                std::int32_t at = draw.below(2) ? 0 : offset();
                for (std::uint32_t c = 1 + draw.below(3); c > 0; --c) {
                    step.points.push_back({kProgramParamId, at, programValue(draw)});
                    // Offsets never decrease and may repeat. In a block of 64, a point at 40
                    // advanced by 50 is capped to 63, the last sample.
                    at = std::min(at + offset(), std::max(step.frames - 1, 0));
                }
                break;
            }
            case 5:
                // Braced initialisers are evaluated left to right, so the offset is drawn before
                // the value with any compiler. As function arguments the order could differ and so
                // could the session.
                step.points.push_back({kBypassParamId, draw.below(2) ? 0 : offset(), draw.below(2) ? 1.0 : 0.0});
                break;
            case 6:
                steps.push_back({SessionStep::SetParam, 0, {{kBypassParamId, 0, draw.below(2) ? 0.75 : 0.25}}});
                break;
            case 7:
                step.inPlace = true;
                break;
            default:
                break;
            }
            steps.push_back(step);
        }
        // Ends each program's section by selecting the program again and switching bypass off, so
        // the next section does not inherit a bypass left on.
        steps.push_back({SessionStep::Block, 4096, {{kProgramParamId, 0, program / 7.0}, {kBypassParamId, 0, 0.0}}});
    }
    return steps;
}

std::size_t sessionFrames(const std::vector<SessionStep>& steps)
{
    std::size_t frames = 0;
    for (const auto& step : steps)
        frames += step.kind == SessionStep::Block ? static_cast<std::size_t>(step.frames) : 0;
    return frames;
}

std::vector<float> sessionInput(std::size_t length)
{
    // The qualification is needed: an unqualified call would find this function itself and
    // recurse.
    return morvox::test::sessionInput(length);
}

bool playSession(Vst3Instance& instance, const std::vector<SessionStep>& steps, const std::vector<float>& input,
                 std::vector<float>& output)
{
    // The input must hold at least sessionFrames(steps) samples. After a failed call, the samples
    // of blocks not yet played remain 0.
    output.assign(sessionFrames(steps), 0.0f);
    std::size_t position = 0;
    for (const auto& step : steps) {
        switch (step.kind) {
        case SessionStep::Restart:
            if (!instance.restart())
                return false;
            break;
        case SessionStep::Flush:
            if (instance.flush(step.points) != kResultOk)
                return false;
            break;
        case SessionStep::SetParam:
            for (const auto& point : step.points)
                if (instance.controller()->setParamNormalized(point.id, point.value) != kResultOk)
                    return false;
            break;
        case SessionStep::Block: {
            const float* in = input.data() + position;
            float* out = output.data() + position;
            // Copies the input first and then passes the same pointer twice, so the plug-in
            // overwrites its own input while the caller's stays intact.
            if (step.inPlace) {
                std::copy(in, in + step.frames, out);
                in = out;
            }
            if (instance.process(in, out, step.frames, step.points) != kResultOk)
                return false;
            position += static_cast<std::size_t>(step.frames);
            break;
        }
        }
    }
    return true;
}

}  // namespace morvox::vst3test

// The audio side: setup, activation, the delay, and process.
#include <cmath>

#include "plugins/vst3/morvox_vst3.h"

namespace morvox::vst3 {

namespace {

/// After the delay, the converters' remaining taps (about 18 samples each)
/// and the voice filter's history (11 internal samples, about 31) still
/// ring out: this covers them.
constexpr int kRingOut = 128;

}  // namespace

tresult Plugin::canProcessSampleSize(int32 symbolicSampleSize)
{
    return symbolicSampleSize == kSample32 ? kResultTrue : kResultFalse;
}

tresult Plugin::setupProcessing(ProcessSetup* setup)
{
    if (!setup)
        return kInvalidArgument;
    if (stage_.load(std::memory_order_acquire) == Stage::Active || setup->symbolicSampleSize != kSample32)
        return kResultFalse;
    // The engine works at 4/11 of any rate and takes blocks of any length;
    // a rate that is no rate, or no block at all, is refused.
    if (!(setup->sampleRate > 0.0) || !std::isfinite(setup->sampleRate) || setup->maxSamplesPerBlock <= 0)
        return kInvalidArgument;
    maxSamples_ = setup->maxSamplesPerBlock;
    return kResultOk;
}

tresult Plugin::setActive(TBool state)
{
    const Stage stage = stage_.load(std::memory_order_acquire);
    if (!state) {
        processing_.store(false, std::memory_order_relaxed);
        if (stage == Stage::Active)
            stage_.store(Stage::Initialized, std::memory_order_release);
        return kResultOk;
    }
    if (stage == Stage::Active)
        return kResultOk;
    if (stage != Stage::Initialized)
        return kNotInitialized;
    // A new instance's output from here on, with the current settings and
    // the delay they need.
    const Settings now = settings();
    const int delay = Engine::latency(now.program);
    latency_.store(delay, std::memory_order_relaxed);
    restartRequested_.store(false, std::memory_order_relaxed);
    handOff_.restart(now.program);
    bypassLine_.clear(delay);
    shownBypass_ = now.bypass;
    stage_.store(Stage::Active, std::memory_order_release);
    return kResultOk;
}

tresult Plugin::setProcessing(TBool state)
{
    if (stage_.load(std::memory_order_acquire) != Stage::Active)
        return state ? kNotInitialized : kResultOk;
    processing_.store(state != 0, std::memory_order_relaxed);
    return kResultOk;
}

uint32 Plugin::getLatencySamples()
{
    return static_cast<uint32>(latency_.load(std::memory_order_relaxed));
}

uint32 Plugin::getTailSamples()
{
    return static_cast<uint32>(latency_.load(std::memory_order_relaxed) + kRingOut);
}

void Plugin::announceDelayOf(int program) noexcept
{
    const int delay = Engine::latency(program);
    if (delay == latency_.load(std::memory_order_relaxed))
        return;
    if (stage_.load(std::memory_order_acquire) != Stage::Active)
        latency_.store(delay, std::memory_order_relaxed);  // nothing runs: in force at once
    else if (restartRequested_.exchange(true, std::memory_order_relaxed))
        return;
    // The host may restart from inside this call (suspend, resume, ask the
    // delay again): everything it reads is already in place.
    if (handler_)
        handler_->restartComponent(kLatencyChanged);
}

void Plugin::readChanges(IParameterChanges* changes, Settings* now, Settings* next) noexcept
{
    *now = *next = settings();
    const int32 count = changes ? changes->getParameterCount() : 0;
    for (int32 i = 0; i < count; ++i) {
        IParamValueQueue* queue = changes->getParameterData(i);
        if (!queue)
            continue;
        const ParamID id = queue->getParameterId();
        if (id != kProgramParam && id != kBypassParam)
            continue;  // hosts add ids of their own
        const int32 points = queue->getPointCount();
        for (int32 p = 0; p < points; ++p) {
            int32 offset = 0;
            ParamValue value = 0.0;
            if (queue->getPoint(p, &offset, &value) != kResultOk)
                continue;
            // Each point against the one before it; those at offset 0 set
            // this block, the last one the next.
            if (id == kProgramParam)
                next->program = stepForNormalized(value, kProgramSteps, next->program);
            else
                next->bypass = stepForNormalized(value, 1, next->bypass ? 1 : 0) == 1;
            if (offset <= 0) {
                if (id == kProgramParam)
                    now->program = next->program;
                else
                    now->bypass = next->bypass;
            }
        }
    }
}

void Plugin::render(const float* input, float* output, int n, bool bypass) noexcept
{
    // In the engine's own pieces, so that it sees the host's blocks as they
    // are; each piece enters the bypass line before its output is written.
    for (int at = 0; at < n;) {
        const int piece = n - at < Engine::kMaxPiece ? n - at : Engine::kMaxPiece;
        const float* in = input ? input + at : silence_;
        float* out = output ? output + at : discarded_;
        bypassLine_.push(in, piece);
        engine_.process(in, out, piece, Engine::Output::Replace);
        bypassLine_.show(out, piece, shownBypass_, bypass, at, n);
        at += piece;
    }
    shownBypass_ = bypass;
}

tresult Plugin::process(ProcessData* data)
{
    if (!data)
        return kInvalidArgument;
    if (stage_.load(std::memory_order_acquire) != Stage::Active)
        return kNotInitialized;
    const int n = data->numSamples > 0 ? data->numSamples : 0;
    if (n > 0 && data->symbolicSampleSize != kSample32)
        return kResultFalse;

    Settings now, next;
    readChanges(data->inputParameterChanges, &now, &next);
    const Settings before = settings();
    if (now.program != before.program)
        storeProgram(now.program);
    if (now.bypass != before.bypass)
        storeBypass(now.bypass);

    if (n > 0) {
        // A flush only records: the engine gets the program a block starts
        // with, so that a change there and back between two blocks resets
        // nothing.
        handOff_.handOn(now.program);
        // The first channel of each main bus, when the host gives one; an
        // inactive or missing bus is silence in, or output nobody hears.
        // Input silence flags are a hint only: the input is always read.
        const float* input = nullptr;
        float* output = nullptr;
        AudioBusBuffers* in = data->numInputs > 0 ? data->inputs : nullptr;
        AudioBusBuffers* out = data->numOutputs > 0 ? data->outputs : nullptr;
        if (in && in->numChannels > 0 && in->channelBuffers32)
            input = in->channelBuffers32[0];
        if (out && out->numChannels > 0 && out->channelBuffers32)
            output = out->channelBuffers32[0];
        render(input, output, n, now.bypass);
        if (out) {
            bool silent = output != nullptr;
            for (int i = 0; silent && i < n; ++i)
                silent = output[i] == 0.0f;
            out->silenceFlags = silent ? 1u : 0u;
        }
    } else if (data->numOutputs > 0 && data->outputs) {
        data->outputs[0].silenceFlags = 0;
    }

    if (next.program != now.program)
        storeProgram(next.program);
    if (next.bypass != now.bypass)
        storeBypass(next.bypass);
    return kResultOk;
}

void Plugin::storeProgram(int program) noexcept
{
    uint32 word = settings_.load(std::memory_order_relaxed);
    Settings changed;
    do {
        changed = Settings::unpack(word);
        changed.program = program;
    } while (!settings_.compare_exchange_weak(word, changed.pack(), std::memory_order_acq_rel));
}

void Plugin::storeBypass(bool bypass) noexcept
{
    uint32 word = settings_.load(std::memory_order_relaxed);
    Settings changed;
    do {
        changed = Settings::unpack(word);
        changed.bypass = bypass;
    } while (!settings_.compare_exchange_weak(word, changed.pack(), std::memory_order_acq_rel));
}

}  // namespace morvox::vst3

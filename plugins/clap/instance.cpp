#include "plugins/clap/instance.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "plugins/clap/params.h"
#include "plugins/clap/state.h"
#include "plugins/clap/tables.h"

namespace morvox::clap {

Instance::Instance(const clap_host* host) noexcept : plugin_(pluginTable(this)), host_(host) { }

bool Instance::init() noexcept
{
    if (stage_.load(std::memory_order_relaxed) != Stage::Created)
        return false;
    // The host's extensions are asked for here, not before: CLAP allows it
    // from init on. Any of them may be missing.
    if (host_->get_extension) {
        hostParams_ = static_cast<const clap_host_params*>(host_->get_extension(host_, CLAP_EXT_PARAMS));
        hostLatency_ = static_cast<const clap_host_latency*>(host_->get_extension(host_, CLAP_EXT_LATENCY));
    }
    stage_.store(Stage::Inactive, std::memory_order_release);
    return true;
}

void Instance::destroy() noexcept
{
    // A host that forgot to stop or deactivate: nothing is left running.
    delete this;
}

bool Instance::activate(double sampleRate, std::uint32_t, std::uint32_t maxFrames) noexcept
{
    // The engine works at 4/11 of any rate and takes blocks of any length;
    // neither the rate nor the smallest block is used, but a rate that is
    // no rate and a largest block that the engine's int sample counts
    // cannot hold are refused.
    if (stage_.load(std::memory_order_relaxed) != Stage::Inactive || !(sampleRate > 0.0) ||
        !std::isfinite(sampleRate) || maxFrames == 0 || maxFrames > static_cast<std::uint32_t>(INT32_MAX))
        return false;
    maxFrames_ = maxFrames;
    const int latency = Engine::latency(program_.load(std::memory_order_acquire));
    activeLatency_.store(latency, std::memory_order_relaxed);
    restartRequested_.store(false, std::memory_order_relaxed);
    // The only moment CLAP allows a new delay: tell the host now.
    if (announcedLatency_ >= 0 && latency != announcedLatency_ && hostLatency_ && hostLatency_->changed)
        hostLatency_->changed(host_);
    announcedLatency_ = latency;
    restartPending_.store(true, std::memory_order_relaxed);
    stage_.store(Stage::Active, std::memory_order_release);
    return true;
}

void Instance::deactivate() noexcept
{
    if (active())
        stage_.store(Stage::Inactive, std::memory_order_release);
}

bool Instance::startProcessing() noexcept
{
    Stage expected = Stage::Active;
    return stage_.compare_exchange_strong(expected, Stage::Processing, std::memory_order_acq_rel);
}

void Instance::stopProcessing() noexcept
{
    Stage expected = Stage::Processing;
    stage_.compare_exchange_strong(expected, Stage::Active, std::memory_order_acq_rel);
}

void Instance::reset() noexcept
{
    if (active())
        restartPending_.store(true, std::memory_order_release);
}

bool Instance::paramValue(clap_id id, double* value) noexcept
{
    if (id != kProgramParam || !value)
        return false;
    *value = program_.load(std::memory_order_acquire);
    return true;
}

std::uint32_t Instance::latency() noexcept
{
    if (active())
        return static_cast<std::uint32_t>(activeLatency_.load(std::memory_order_relaxed));
    // Hosts written for older versions of CLAP ask while inactive: the
    // delay the next activate will bring.
    announcedLatency_ = Engine::latency(program_.load(std::memory_order_acquire));
    return static_cast<std::uint32_t>(announcedLatency_);
}

void Instance::select(int program) noexcept
{
    program_.store(program, std::memory_order_release);
    if (active() && Engine::latency(program) != activeLatency_.load(std::memory_order_relaxed) &&
        !restartRequested_.exchange(true, std::memory_order_relaxed) && host_->request_restart)
        host_->request_restart(host_);
}

void Instance::handToEngine() noexcept
{
    const int program = program_.load(std::memory_order_acquire);
    if (restartPending_.exchange(false, std::memory_order_acquire))
        handOff_.restart(program);
    else
        handOff_.handOn(program);
}

void Instance::flush(const clap_input_events* events, const clap_output_events*) noexcept
{
    if (stage_.load(std::memory_order_acquire) == Stage::Created || !events || !events->size || !events->get)
        return;
    const std::uint32_t count = events->size(events);
    for (std::uint32_t i = 0; i < count; ++i) {
        int program = 0;
        if (programEvent(events->get(events, i), program_.load(std::memory_order_relaxed), &program) &&
            program != program_.load(std::memory_order_relaxed))
            select(program);
    }
}

void Instance::render(const float* input, bool constantInput, float* output, std::uint32_t n) noexcept
{
    if (!constantInput) {
        engine_.process(input, output, static_cast<int>(n), Engine::Output::Replace);
        return;
    }
    for (std::uint32_t at = 0; at < n;) {
        const std::uint32_t piece = std::min<std::uint32_t>(n - at, Engine::kMaxPiece);
        engine_.process(constantInput_, output + at, static_cast<int>(piece), Engine::Output::Replace);
        at += piece;
    }
}

std::int32_t Instance::process(const clap_process* block) noexcept
{
    if (!block)
        return CLAP_PROCESS_ERROR;
    const std::uint32_t n = block->frames_count;
    if (stage_.load(std::memory_order_acquire) != Stage::Processing || n > maxFrames_)
        return CLAP_PROCESS_ERROR;
    // One mono buffer each way, as the audio ports say; a block without
    // frames needs none.
    const float* input = nullptr;
    float* output = nullptr;
    bool constantInput = false;
    if (n > 0) {
        if (block->audio_inputs_count != 1 || block->audio_outputs_count != 1 || !block->audio_inputs ||
            !block->audio_outputs)
            return CLAP_PROCESS_ERROR;
        const clap_audio_buffer& in = block->audio_inputs[0];
        clap_audio_buffer& out = block->audio_outputs[0];
        if (in.channel_count != 1 || out.channel_count != 1 || !in.data32 || !out.data32 || !in.data32[0] ||
            !out.data32[0])
            return CLAP_PROCESS_ERROR;
        input = in.data32[0];
        output = out.data32[0];
        out.constant_mask = 0;
        // A constant channel holds its value in every frame; only the first
        // is read, before anything is written (the buffers may be shared).
        constantInput = (in.constant_mask & 1u) != 0;
        if (constantInput) {
            const float value = input[0];
            std::fill(constantInput_, constantInput_ + std::min<std::uint32_t>(n, Engine::kMaxPiece), value);
        }
    }

    // Each change is read against the one before it; those at offset 0
    // choose this block's program, the list's last one the next block's.
    const clap_input_events* events = block->in_events;
    const std::uint32_t count = events && events->size && events->get ? events->size(events) : 0;
    int next = program_.load(std::memory_order_relaxed);
    for (std::uint32_t i = 0; i < count; ++i) {
        const clap_event_header* event = events->get(events, i);
        int program = 0;
        if (!programEvent(event, next, &program))
            continue;
        if (event->time == 0 && program != program_.load(std::memory_order_relaxed))
            select(program);
        next = program;
    }
    handToEngine();
    if (n > 0)
        render(input, constantInput, output, n);
    if (next != program_.load(std::memory_order_relaxed))
        select(next);
    return CLAP_PROCESS_CONTINUE;
}

bool Instance::save(const clap_ostream* stream) noexcept
{
    return stage_.load(std::memory_order_acquire) != Stage::Created && stream &&
        writeState(*stream, program_.load(std::memory_order_acquire));
}

bool Instance::load(const clap_istream* stream) noexcept
{
    int program = 0;
    if (stage_.load(std::memory_order_acquire) == Stage::Created || !stream || !readState(*stream, &program))
        return false;
    const bool changed = program != program_.load(std::memory_order_relaxed);
    select(program);
    // A value that changes without an event: the host re-reads it.
    if (changed && hostParams_ && hostParams_->rescan)
        hostParams_->rescan(host_, CLAP_PARAM_RESCAN_VALUES);
    return true;
}

}  // namespace morvox::clap

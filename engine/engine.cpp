#include "engine/engine.h"

#include <cstring>
#include <memory>

#include "engine/block_float_mode.h"
#include "engine/block_ops.h"

namespace morvox {

Engine::Engine() noexcept : loops_(&block::kernelsFor(simd::activeIsa()))
{
    // The ring starts silent, so the first delay's worth of output is
    // silence rather than whatever the allocation held.
    std::memset(ring_, 0, sizeof ring_);
    activeProgram_ = 0;
    voice_.setType(kBuiltInPrograms[0].filterType, readPos_);
    resetRing();
}

bool Engine::requestProgram(int program) noexcept
{
    if (program < 0 || program >= kProgramCount)
        return false;
    // A program change includes a reset, so it replaces whatever request
    // is still pending but a restart, which still happens first.
    const std::uint32_t request = kProgramRequest | kResetRequest | static_cast<std::uint32_t>(program);
    std::uint32_t pending = pendingRequests_.load(std::memory_order_relaxed);
    while (!pendingRequests_.compare_exchange_weak(pending, (pending & kRestartRequest) | request,
                                                   std::memory_order_release, std::memory_order_relaxed)) {
    }
    return true;
}

void Engine::requestReset() noexcept
{
    pendingRequests_.fetch_or(kResetRequest, std::memory_order_release);
}

bool Engine::requestRestart(int program) noexcept
{
    if (program < 0 || program >= kProgramCount)
        return false;
    // Everything a program change does and more: it replaces whatever
    // request is still pending.
    pendingRequests_.store(kRestartRequest | kProgramRequest | kResetRequest | static_cast<std::uint32_t>(program),
                           std::memory_order_release);
    return true;
}

void Engine::applyRequests() noexcept
{
    if (pendingRequests_.load(std::memory_order_relaxed) == 0)
        return;
    const std::uint32_t requests = pendingRequests_.exchange(0, std::memory_order_acquire);
    if (requests & kRestartRequest)
        restartStages();
    if (requests & kProgramRequest) {
        activeProgram_ = static_cast<int>(requests & kProgramMask);
        // Clears the voice's histories even when the type stays the same.
        voice_.setType(kBuiltInPrograms[activeProgram_].filterType, readPos_);
    }
    if (requests & kResetRequest)
        resetRing();
}

void Engine::restartStages() noexcept
{
    // Each stage built anew in place, as the constructor builds it: none
    // holds anything but fixed arrays and the kernel tables it chooses
    // from the processor's level, so this allocates nothing. The program
    // request that comes with it then sets the voice and resets the ring,
    // as after construction.
    std::destroy_at(&down_);
    std::construct_at(&down_);
    std::destroy_at(&up_);
    std::construct_at(&up_);
    std::destroy_at(&voice_);
    std::construct_at(&voice_);
    std::destroy_at(&compressor_);
    std::construct_at(&compressor_);
    std::memset(ring_, 0, sizeof ring_);
    readPos_ = 0;
    lastOutput_ = 0.0f;
}

void Engine::resetRing() noexcept
{
    // Back to the start of the ring with a fresh frame grid. The delay's
    // worth of samples read out before the first new one is made silent,
    // so that a reset never replays audio from before it. The voice keeps
    // its stream: it continues from where it was read out.
    voice_.moveReadPosition(readPos_, 0);
    readPos_ = 0;
    writeOffset_ = kRingDelay;
    frameOffset_ = kFrameLength;
    std::memset(ring_, 0, kRingDelay * sizeof ring_[0]);
}

void Engine::process(const float* input, float* output, int n, Output mode, float* mirror) noexcept
{
    // Flush-to-zero, round to nearest, exceptions masked until the caller
    // gets its own mode back on return (block_float_mode.h).
    const BlockFloatMode floatMode;
    applyRequests();
    for (int done = 0; done < n;) {
        const int piece = n - done < kMaxPiece ? n - done : kMaxPiece;
        processPiece(input + done, output + done, mirror ? mirror + done : nullptr, piece, mode);
        done += piece;
    }
}

void Engine::processPiece(const float* input, float* output, float* mirror, int n, Output mode) noexcept
{
    const MorvoxProgram& program = kBuiltInPrograms[activeProgram_];

    const int c = voice_.convert(down_, VoiceAhead::Direction::Down, input, n, internal_, finalSamples());
    quantiseIntoRing(c);
    runFrameStage(c);
    voice_.readOut(finalSamples(), c, block_);
    advance(c);
    loops_->gain(block_, c, program.gain, internal_);
    const int m = voice_.convert(up_, VoiceAhead::Direction::Up, internal_, c, hostOut_, finalSamples());
    writeOutputs(m, output, mirror, n, mode);
}

void Engine::quantiseIntoRing(int count) noexcept
{
    ring::forRuns(readPos_ + writeOffset_, count,
                  [&](std::int32_t at, int i, int length) { loops_->quantise(internal_ + i, length, ring_ + at); });
    writeOffset_ += count;
}

void Engine::runFrameStage(int count) noexcept
{
    // Frames are cut at fixed 160-sample steps of the stream while they wait
    // in the ring; a frame is cut once it lies wholly in the written part,
    // which is always before its first sample is read out. A program
    // without the compressor leaves its frames as they are.
    const std::int32_t drc = kBuiltInPrograms[activeProgram_].drc;
    while (frameOffset_ < count) {
        if (drc != 0) {
            const std::int32_t start = readPos_ + frameOffset_;
            ring::copyOut(ring_, start, kFrameLength, frame_);
            compressor_.processFrame(frame_, static_cast<std::int16_t>(drc));
            ring::copyIn(frame_, kFrameLength, ring_, start);
        }
        frameOffset_ += kFrameLength;
    }
}

void Engine::advance(int count) noexcept
{
    readPos_ = (readPos_ + count) & ring::kMask;
    writeOffset_ -= count;
    frameOffset_ -= count;
}

void Engine::writeOutputs(int m, float* output, float* mirror, int n, Output mode) noexcept
{
    // The converter pair returns n - 3 .. n + 3 samples for n: a surplus is
    // trimmed evenly (at most one sample at the front), a shortfall is made
    // up by holding the last sample. With nothing converted (blocks of one
    // or two host samples) the last sample of the previous block is held.
    const float* y = hostOut_;
    int available = m;
    if (m >= n) {
        y += (m - n) / 2;
        available = n;
    }
    const float hold = available > 0 ? y[available - 1] : lastOutput_;
    const bool add = mode == Output::Add;
    loops_->output(y, available, output, mirror, add);
    block::fill(hold, available, n, output, mirror, add);
    if (n > 0)
        lastOutput_ = hold;
}

}  // namespace morvox

// The block pipeline: one host block of n samples through the whole chain.
//
// Signal scaling along the chain:
//   host float, nominally +-1.0, at the host rate
//     -> down converter: float at the internal rate (4/11 of the host rate)
//     -> x 32768, rounded and clamped: Q15 in the ring
//     -> compressor frames: Q15, in place in the ring (compressing programs)
//     -> read out 160 internal samples later: Q15 block
//     -> voice filter: Q15 block
//     -> x gain / 32768: float, nominally +-gain
//     -> up converter: float at the host rate, to both output channels.
#include <cstring>

#include "shell/block_float_mode.h"
#include "shell/block_ops.h"
#include "shell/morvox_effect.h"
#include "shell/q15.h"
#include "shell/voice_lanes.h"

namespace morvox {

namespace {

constexpr std::int32_t kRingMask = MorvoxEffect::kRingLength - 1;

/// Runs `work(ringIndex, linearIndex, length)` over the ring positions
/// start .. start + count - 1 (taken modulo the ring's length) and a linear
/// array beside them: at most two runs, split where the ring wraps.
template <class Work>
void forRingRuns(std::int32_t start, int count, Work work) noexcept
{
    start &= kRingMask;
    const int first = count < MorvoxEffect::kRingLength - start ? count : MorvoxEffect::kRingLength - start;
    work(start, 0, first);
    work(0, first, count - first);
}

/// Copies count samples between a ring (the Q15 ring or the voice's ring),
/// from position start on, and a linear array.
template <class T>
void copyFromRing(const T* ring, std::int32_t start, int count, T* to) noexcept
{
    forRingRuns(start, count, [&](std::int32_t at, int i, int length) {
        std::memcpy(to + i, ring + at, sizeof(T) * static_cast<std::size_t>(length));
    });
}

template <class T>
void copyToRing(const T* from, int count, T* ring, std::int32_t start) noexcept
{
    forRingRuns(start, count, [&](std::int32_t at, int i, int length) {
        std::memcpy(ring + at, from + i, sizeof(T) * static_cast<std::size_t>(length));
    });
}

}  // namespace

void MorvoxEffect::process(float** inputs, float** outputs, std::int32_t sampleFrames) noexcept
{
    processBlock(inputs, outputs, sampleFrames, Output::Add);
}

void MorvoxEffect::processReplacing(float** inputs, float** outputs, std::int32_t sampleFrames) noexcept
{
    processBlock(inputs, outputs, sampleFrames, Output::Replace);
}

void MorvoxEffect::processBlock(float** inputs, float** outputs, std::int32_t sampleFrames,
                                Output mode) noexcept
{
    // Flush-to-zero, round to nearest, exceptions masked until the host gets
    // its own mode back on return (see block_float_mode.h).
    const BlockFloatMode floatMode;
    applyRequests();
    // Each piece is a complete pass of the chain that reads its input before
    // writing its outputs, so a host may pass one buffer as input and output.
    for (std::int32_t done = 0; done < sampleFrames;) {
        const int n = sampleFrames - done < kMaxPiece ? sampleFrames - done : kMaxPiece;
        processPiece(inputs[0] + done, outputs[0] + done, outputs[1] + done, n, mode);
        done += n;
    }
}

void MorvoxEffect::processPiece(const float* input, float* out0, float* out1, int n,
                                Output mode) noexcept
{
    const MorvoxProgram& program = programs[activeProgram];

    const bool ahead = voiceRunsAhead();

    // Down, with the voice running alongside on the samples that the ring
    // holds final already.
    polyphase::Job job{};
    simd::Isa isa = downConverter.beginDownLanes(input, n, workBuffer, &job);
    if (isa != simd::Isa::Scalar) {
        const int count = ahead ? finalSamples(program.drc) - voiceAhead : 0;
        convertWithVoice(isa, job, true, count);
    }
    int c = 0;
    downConverter.finishLanes(workBuffer, &c);

    quantiseIntoRing(c);
    writeOffset += c;

    runFrameStage(c, program.drc);

    // Read out, coloured: the voice catches up with the block first where
    // it has not run ahead far enough.
    if (ahead) {
        if (voiceAhead < c)
            voiceOnly(c - voiceAhead);
        forRingRuns(readPos, c, [&](std::int32_t at, int i, int length) {
            VoiceFilter::roundSamples(voiceRing + at, length, block + i);
        });
        voiceAhead -= c;
    } else {
        copyFromRing(ring, readPos, c, block);
        voiceFilter.filterBlock(block, c);
    }
    readPos = (readPos + c) & kRingMask;
    writeOffset -= c;
    frameOffset -= c;

    block::gainBlock(block, c, program.gain, workBuffer);

    // Up, with the voice running ahead alongside on the next blocks'
    // samples that the ring holds final.
    isa = upConverter.beginUpLanes(workBuffer, c, outBuffer, &job);
    if (isa != simd::Isa::Scalar) {
        const int count = ahead ? finalSamples(program.drc) - voiceAhead : 0;
        convertWithVoice(isa, job, false, count);
    }
    int m = 0;
    upConverter.finishLanes(outBuffer, &m);

    // The converter pair returns n - 3 .. n + 3 samples for n: a surplus is
    // trimmed evenly (at most one sample at the front), a shortfall is made
    // up by holding the last sample. With nothing converted (blocks of one
    // or two host samples) the last sample of the previous block is held.
    const float* y = outBuffer;
    int available = m;
    if (m >= n) {
        y += (m - n) / 2;
        available = n;
    }
    const float hold = available > 0 ? y[available - 1] : lastOutput;
    const bool add = mode == Output::Add;
    block::output(y, available, out0, out1, add);
    for (int i = available; i < n; ++i) {
        if (add) {
            out0[i] += hold;
            out1[i] += hold;
        } else {
            out0[i] = hold;
            out1[i] = hold;
        }
    }
    if (n > 0)
        lastOutput = hold;
}

void MorvoxEffect::convertWithVoice(simd::Isa isa, const polyphase::Job& job, bool down, int count) noexcept
{
    if (count <= 0) {
        (down ? downConverter : upConverter).runLanes(isa, job);
        return;
    }
    copyFromRing(ring, readPos + voiceAhead, count, block);
    const int done = down ? voicelanes::down(isa, job, voiceFilter, block, count)
                          : voicelanes::up(isa, job, voiceFilter, block, count);
    keepVoiced(done);
}

void MorvoxEffect::voiceOnly(int count) noexcept
{
    copyFromRing(ring, readPos + voiceAhead, count, block);
    voiceFilter.runPiece(block, count);
    keepVoiced(count);
}

void MorvoxEffect::keepVoiced(int count) noexcept
{
    copyToRing(voiceFilter.pieceOutputs(), count, voiceRing, readPos + voiceAhead);
    voiceAhead += count;
    voicedSinceType = voicedSinceType < kVoicedCap - count ? voicedSinceType + count : kVoicedCap;
}

void MorvoxEffect::rewindVoice() noexcept
{
    // The histories at readPos are the n inputs and outputs before it, as
    // far as the voice has run since its last setType; older entries are
    // the zeros setType left. The ring still holds those inputs: a ring
    // position is written again only a ring's length later.
    const int n = voiceFilter.historyLength();
    const std::int32_t seen = voicedSinceType - voiceAhead;
    std::int16_t inputs[VoiceFilter::kMaxLength];
    float outputs[VoiceFilter::kMaxLength];
    for (int i = 0; i < n; ++i) {
        const std::int32_t position = (readPos - n + i) & kRingMask;
        const bool seenIt = n - i <= seen;
        inputs[i] = seenIt ? ring[position] : std::int16_t{0};
        outputs[i] = seenIt ? voiceRing[position] : 0.0f;
    }
    voiceFilter.restoreHistory(inputs, outputs);
    voicedSinceType = seen;
    voiceAhead = 0;
}

void MorvoxEffect::quantiseIntoRing(int count) noexcept
{
    forRingRuns(readPos + writeOffset, count, [&](std::int32_t at, int i, int length) {
        block::quantise(workBuffer + i, length, ring + at);
    });
}

void MorvoxEffect::runFrameStage(int count, std::int32_t drc) noexcept
{
    // Frames are cut at fixed 160-sample steps of the stream while they wait
    // in the ring; a frame is cut once it lies wholly in the written part,
    // which is always before its first sample is read out.
    while (frameOffset < count) {
        // A program without the compressor leaves its frames as they are.
        if (drc != 0) {
            const std::int32_t start = readPos + frameOffset;
            copyFromRing(ring, start, kFrameLength, frame);
            compressor.processFrame(frame, static_cast<std::int16_t>(drc));
            copyToRing(frame, kFrameLength, ring, start);
        }
        frameOffset += kFrameLength;
    }
}

}  // namespace morvox

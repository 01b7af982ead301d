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
#include "shell/voice_up.h"

namespace morvox {

namespace {

constexpr std::int32_t kRingMask = MorvoxEffect::kRingLength - 1;

/// Copies count samples between the ring, from position start on (taken
/// modulo its length), and a linear array: at most two runs, split where
/// the ring wraps.
void copyFromRing(const std::int16_t* ring, std::int32_t start, int count, std::int16_t* to) noexcept
{
    start &= kRingMask;
    const int first = count < MorvoxEffect::kRingLength - start ? count : MorvoxEffect::kRingLength - start;
    std::memcpy(to, ring + start, sizeof(std::int16_t) * static_cast<std::size_t>(first));
    std::memcpy(to + first, ring, sizeof(std::int16_t) * static_cast<std::size_t>(count - first));
}

void copyToRing(const std::int16_t* from, int count, std::int16_t* ring, std::int32_t start) noexcept
{
    start &= kRingMask;
    const int first = count < MorvoxEffect::kRingLength - start ? count : MorvoxEffect::kRingLength - start;
    std::memcpy(ring + start, from, sizeof(std::int16_t) * static_cast<std::size_t>(first));
    std::memcpy(ring, from + first, sizeof(std::int16_t) * static_cast<std::size_t>(count - first));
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

    int c = 0;
    downConverter.convertDown(input, n, workBuffer, &c);

    quantiseIntoRing(c);
    writeOffset += c;

    runFrameStage(c, program.drc);

    copyFromRing(ring, readPos, c, block);
    readPos = (readPos + c) & kRingMask;
    writeOffset -= c;
    frameOffset -= c;

    const float gain = program.gain;
    int m = 0;
    if (!voiceAndUpConversion(c, gain, &m)) {
        voiceFilter.filterBlock(block, c);
        block::gainBlock(block, c, gain, workBuffer);
        upConverter.convertUp(workBuffer, c, outBuffer, &m);
    }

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

bool MorvoxEffect::voiceAndUpConversion(int count, float gain, int* converted) noexcept
{
    // For the three voices, the voice filter runs inside the up
    // converter's lane kernel (voice_up.h). The pass-through voice has no
    // recursion to overlap.
    const int n = voiceFilter.historyLength();
    if ((n != 8 && n != 9 && n != 11) || count > voiceFilter.pieceCapacity())
        return false;
    polyphase::Job job{};
    const simd::Isa isa = upConverter.beginUpLanes(workBuffer, count, outBuffer, &job);
    if (isa == simd::Isa::Scalar) {
        voiceFilter.filterBlock(block, count);
        block::gainBlock(block, count, gain, workBuffer);
    } else {
        voiceFilter.beginPiece(block, count);
        voiceup::run(isa, job, voiceFilter, gain, workBuffer);
        voiceFilter.endPiece(block, count);
    }
    upConverter.finishUp(outBuffer, converted);
    return true;
}

void MorvoxEffect::quantiseIntoRing(int count) noexcept
{
    const std::int32_t start = (readPos + writeOffset) & kRingMask;
    const int first = count < kRingLength - start ? count : kRingLength - start;
    block::quantise(workBuffer, first, ring + start);
    block::quantise(workBuffer + first, count - first, ring);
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

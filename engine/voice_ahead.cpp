/*
 * Lets the voice filter run ahead of the ring's read position and hands out its rounded results
 * block by block. Both convert, which runs the voice inside the converter's lanes, and runAlone,
 * which readOut calls for what is still short, end in keepPiece, which records the piece and
 * advances ahead_. Since readOut takes the block off ahead_ again, ahead_ is right only once the
 * caller has moved the read position by the same count.
 */
#include "engine/voice_ahead.h"

#include <algorithm>
#include <iterator>

namespace morvox {

VoiceAhead::VoiceAhead() noexcept
{
    const int top = static_cast<int>(simd::activeIsa());
    // Levels above the processor's stay null, so convert may index only with a level that the
    // processor supports.
    for (int level = 0; level <= top; ++level)
        lanes_[level] = voicelanes::kernelsFor(static_cast<simd::Isa>(level));
    std::fill(std::begin(inputRecord_), std::end(inputRecord_), std::int16_t{0});
    std::fill(std::begin(outputRecord_), std::end(outputRecord_), 0.0f);
    setType(0, 0);
}

void VoiceAhead::setType(int type, std::int32_t readPos) noexcept
{
    filter_.setType(type);
    // Must be zero before the call below: otherwise the new filter would reload the previous
    // voice's history from the records.
    ahead_ = 0;
    moveReadPosition(readPos, readPos);
}

void VoiceAhead::moveReadPosition(std::int32_t from, std::int32_t to) noexcept
{
    if (!runsAhead())
        return;
    const int n = filter_.historyLength();
    std::int16_t inputs[VoiceFilter::kMaxHistory];
    float outputs[VoiceFilter::kMaxHistory];
    // Back to the histories at `from`, unless the filter is there already.
    if (ahead_ > 0) {
        for (int i = 0; i < n; ++i) {
            // The mask also wraps negative positions: with from = 3 and n = 8, the history lies at
            // 8187..8191 and then 0..2.
            const std::int32_t at = (from - n + i) & ring::kMask;
            inputs[i] = inputRecord_[at];
            outputs[i] = outputRecord_[at];
        }
        filter_.restoreHistory(inputs, outputs);
        ahead_ = 0;
    }
    // Parked before `to`. The ring writes those positions again only a
    // ring's length of samples later, long after they stop being history.
    filter_.saveHistory(inputs, outputs);
    for (int i = 0; i < n; ++i) {
        const std::int32_t at = (to - n + i) & ring::kMask;
        inputRecord_[at] = inputs[i];
        outputRecord_[at] = outputs[i];
    }
}

int VoiceAhead::convert(RateConverter& converter, Direction direction, const float* in, int n, float* out,
                        const ring::FinalSamples& ring) noexcept
{
    const bool down = direction == Direction::Down;
    polyphase::Job job{};
    const simd::Isa isa = down ? converter.beginDownLanes(in, n, out, &job) : converter.beginUpLanes(in, n, out, &job);
    if (isa != simd::Isa::Scalar) {
        // Final samples not yet filtered: 480 final with 200 already run leaves 280. At zero or
        // below, the lanes run without the voice.
        const int count = runsAhead() ? ring.count - ahead_ : 0;
        if (count > 0) {
            ring::copyOut(ring.samples, ring.readPos + ahead_, count, pieceInputs_);
            const voicelanes::Kernels* lanes = lanes_[static_cast<int>(isa)];
            const int done = (down ? lanes->down : lanes->up)(job, filter_, pieceInputs_, count);
            // Only the samples actually run are recorded; the rest are copied out again by a later
            // call.
            keepPiece(ring.readPos, done);
        } else {
            converter.runLanes(isa, job);
        }
    }
    int produced = 0;
    return converter.finishLanes(out, &produced);
}

void VoiceAhead::readOut(const ring::FinalSamples& ring, int count, std::int16_t* block) noexcept
{
    if (!runsAhead()) {
        ring::copyOut(ring.samples, ring.readPos, count, block);
        filter_.filterBlock(block, count);
        return;
    }
    // With count = 256 and ahead_ = 100, this runs 156 more, so ahead_ is 256 here and 0 on
    // return.
    if (ahead_ < count)
        runAlone(ring, count - ahead_);
    ring::forRuns(ring.readPos, count, [&](std::int32_t at, int i, int length) {
        filter_.roundSamples(outputRecord_ + at, length, block + i);
    });
    ahead_ -= count;
}

void VoiceAhead::runAlone(const ring::FinalSamples& ring, int count) noexcept
{
    ring::copyOut(ring.samples, ring.readPos + ahead_, count, pieceInputs_);
    filter_.runPiece(pieceInputs_, count);
    keepPiece(ring.readPos, count);
}

void VoiceAhead::keepPiece(std::int32_t readPos, int count) noexcept
{
    // May pass the ring's end; copyIn wraps it.
    const std::int32_t start = readPos + ahead_;
    ring::copyIn(pieceInputs_, count, inputRecord_, start);
    ring::copyIn(filter_.pieceOutputs(), count, outputRecord_, start);
    ahead_ += count;
}

}  // namespace morvox

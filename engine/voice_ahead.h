// The voice filter of the block chain, run ahead of the block that needs it.
//
// The voice recursion is a chain of dependent float operations (a product
// and up to ten subtractions per internal sample) that keeps the processor
// waiting while its arithmetic units stand idle; the rate converters are
// the opposite, wide independent lanes limited by arithmetic throughput.
// So the voice runs inside the converters' lane kernels as side work
// (voice_lanes.h), on ring samples that are already final: while the down
// converter brings a block in, and while the up converter takes one out,
// the voice filters the samples that the next read-outs will need. What it
// has not reached by the time a block is read out, it filters then, on its
// own. Every stretch is one VoiceFilter piece, so the stream it sees and
// the operations on it are exactly filterBlock's on the read-out blocks.
//
// The pass-through voice has nothing to run ahead: it filters each block
// as it is read out.
//
// Records. Beside the engine's Q15 ring the voice keeps, at the same ring
// positions, the inputs it has run on and its unrounded outputs. The n
// positions before the read position (n = the voice's history length)
// always hold its history there: the stream it has seen, or after a
// program change the zeros it starts from. So when the ring is reset, the
// voice takes back what it ran ahead on by reloading its histories from
// the records at the old read position, and parks them before the new one.
//
// Ring positions are the engine's (ring.h). The engine tells the voice
// where the read position is and how far the ring is final at each call;
// the voice keeps only how far ahead of the read position it has run.
#pragma once

#include <cstdint>

#include "engine/ring.h"
#include "engine/voice_lanes.h"
#include "resample/rate_converter.h"
#include "voice/voice_filter.h"

namespace morvox {

class VoiceAhead {
public:
    enum class Direction { Down, Up };

    /// The pass-through voice, nothing run ahead, silent records.
    VoiceAhead() noexcept;

    /// Loads the voice of `type` (VoiceFilter::setType) with cleared
    /// histories, drops what the previous one ran ahead, and parks the
    /// cleared histories before `readPos`.
    void setType(int type, std::int32_t readPos) noexcept;

    /// The ring's read position jumps from `from` to `to` (a reset): the
    /// voice continues at `to` with the histories it had at `from`.
    void moveReadPosition(std::int32_t from, std::int32_t to) noexcept;

    /// Converts in[0..n-1] with `converter` in `direction`, into `out`,
    /// running the voice alongside on as many of `ring`'s final samples as
    /// the converter's lanes have steps for. Returns the number of outputs:
    /// exactly the converter's convertDown or convertUp.
    int convert(RateConverter& converter, Direction direction, const float* in, int n, float* out,
                const ring::FinalSamples& ring) noexcept;

    /// The `count` coloured samples from ring.readPos on, rounded to Q15,
    /// into block: the voice first catches up with them where it has not
    /// run ahead far enough. The caller then moves the read position on by
    /// `count`.
    void readOut(const ring::FinalSamples& ring, int count, std::int16_t* block) noexcept;

private:
    bool runsAhead() const noexcept { return filter_.historyLength() > 1; }
    /// Runs the voice on its own on `count` ring samples from the first it
    /// has not run on yet.
    void runAlone(const ring::FinalSamples& ring, int count) noexcept;
    /// Records the piece just run (`count` samples from readPos + ahead_ on)
    /// and moves ahead_ on.
    void keepPiece(std::int32_t readPos, int count) noexcept;

    VoiceFilter filter_;
    /// The lane kernels with the voice alongside, per level up to the
    /// processor's, indexed by simd::Isa (null at the scalar level), chosen
    /// at construction like the converters'.
    const voicelanes::Kernels* lanes_[4] = {};
    /// Ring samples copied out for a piece: one read-out block at most.
    std::int16_t pieceInputs_[VoiceFilter::kWorkLength];
    std::int16_t inputRecord_[ring::kLength];
    float outputRecord_[ring::kLength];
    std::int32_t ahead_ = 0;
};

}  // namespace morvox

// The voice filter runs inside the rate converters' lane kernels.
//
// The voice recursion is a chain of dependent float operations, a product
// and up to ten subtractions per internal sample, that keeps the processor
// waiting while its arithmetic units stand idle; the converters are the
// opposite, wide independent lanes limited by arithmetic throughput. Run
// one after the other they add up. Here the voice runs inside the lane
// kernels as side work (polyphase_kernel.h), a sample at each step, so
// that the processor overlaps the two. The voice works on samples that no
// lane reads: while the down converter brings in new samples, and while
// the up converter takes the block out, the voice filters samples of the
// ring that are already final, ahead of the block that needs them.
//
// Same arithmetic, same order, same bits as the voice's runPiece and the
// converters' convertDown and convertUp, one after the other.
#pragma once

#include <cstdint>

#include "resample/polyphase.h"
#include "simd/isa.h"
#include "voice/voice_filter.h"

namespace morvox::voicelanes {

/// The lane kernels of one level with the voice alongside. Each converts
/// `job` (a call begun with the converter's beginDownLanes or beginUpLanes
/// for this level), running the voice as one piece on samples[0..], at most
/// `count` of them: as many as the kernel has steps for. Returns the number
/// of samples the voice has run; their outputs are at voice.pieceOutputs().
/// The voice must have history length 8, 9 or 11.
struct Kernels {
    int (*down)(const polyphase::Job& job, VoiceFilter& voice, const std::int16_t* samples, int count) noexcept;
    int (*up)(const polyphase::Job& job, VoiceFilter& voice, const std::int16_t* samples, int count) noexcept;
};

/// The kernels of `isa`; null at the scalar level, which has no lanes.
const Kernels* kernelsFor(simd::Isa isa) noexcept;

}  // namespace morvox::voicelanes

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

#include "resample/polyphase_simd.h"
#include "simd/isa.h"
#include "voice/voice_filter.h"

namespace morvox::voicelanes {

/// Converts `job` (a call begun with the converter's beginDownLanes or
/// beginUpLanes) with the kernels of `isa`, running the voice alongside as
/// one piece on samples[0..], at most `count` of them: as many as the
/// kernel has steps for. Returns the number of samples the voice has run;
/// their outputs are at voice.pieceOutputs(). The voice must have history
/// length 8, 9 or 11, and `isa` must not be Scalar.
int down(simd::Isa isa, const polyphase::Job& job, VoiceFilter& voice, const std::int16_t* samples, int count) noexcept;
int up(simd::Isa isa, const polyphase::Job& job, VoiceFilter& voice, const std::int16_t* samples, int count) noexcept;

// The same, one pair per instruction set (voice_lanes_*.cpp).
int downSse2(const polyphase::Job& job, VoiceFilter& voice, const std::int16_t* samples, int count) noexcept;
int downAvx2(const polyphase::Job& job, VoiceFilter& voice, const std::int16_t* samples, int count) noexcept;
int downAvx512(const polyphase::Job& job, VoiceFilter& voice, const std::int16_t* samples, int count) noexcept;
int upSse2(const polyphase::Job& job, VoiceFilter& voice, const std::int16_t* samples, int count) noexcept;
int upAvx2(const polyphase::Job& job, VoiceFilter& voice, const std::int16_t* samples, int count) noexcept;
int upAvx512(const polyphase::Job& job, VoiceFilter& voice, const std::int16_t* samples, int count) noexcept;

}  // namespace morvox::voicelanes

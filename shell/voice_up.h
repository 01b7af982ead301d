// The voice filter and the up converter run as one loop.
//
// The voice recursion is a chain of dependent float operations, a product
// and up to ten subtractions per internal sample, that keeps the processor
// waiting while its arithmetic units stand idle; the up converter is the
// opposite, wide independent lanes limited by arithmetic throughput. Run
// one after the other they add up; here the converter's lane kernel takes
// the voice's output as a streaming source (polyphase_kernel.h), asking for
// each sample, voiced, rounded and scaled by the program's gain, a pass of
// lanes before it needs it, so the two overlap in the processor.
//
// Same arithmetic, same order, same bits as filterBlock, gainBlock and
// convertUp one after the other.
#pragma once

#include "resample/polyphase_simd.h"
#include "simd/isa.h"
#include "voice/voice_filter.h"

namespace morvox::voiceup {

/// Converts `job` (an up-conversion call begun with beginUpLanes on
/// `gained`) with the kernels of `isa`, computing its input on the way: the
/// voice piece begun with voice.beginPiece, each output rounded to a
/// sample, times gain / 32768, stored in gained[0..job.inputCount-1].
/// The voice must have history length 8, 9 or 11, and `isa` must not be
/// Scalar.
void run(simd::Isa isa, const polyphase::Job& job, VoiceFilter& voice, float gain, float* gained) noexcept;

// The same, one per instruction set (voice_up_*.cpp).
void runSse2(const polyphase::Job& job, VoiceFilter& voice, float gain, float* gained) noexcept;
void runAvx2(const polyphase::Job& job, VoiceFilter& voice, float gain, float* gained) noexcept;
void runAvx512(const polyphase::Job& job, VoiceFilter& voice, float gain, float* gained) noexcept;

}  // namespace morvox::voiceup

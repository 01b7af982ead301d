// The voice filter inside the converters' lanes on Avx2 vectors. Compiled
// for that instruction set; called only when the processor reports it.
#include "resample/polyphase_vectors.h"
#include "engine/voice_lanes_kernel.h"

namespace morvox::voicelanes {

int downAvx2(const polyphase::Job& job, VoiceFilter& voice, const std::int16_t* samples, int count) noexcept
{
    return downAny<polyphase::Avx2>(job, voice, samples, count);
}

int upAvx2(const polyphase::Job& job, VoiceFilter& voice, const std::int16_t* samples, int count) noexcept
{
    return upAny<polyphase::Avx2>(job, voice, samples, count);
}

}  // namespace morvox::voicelanes

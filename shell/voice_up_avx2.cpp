// The voice-and-up-conversion loop on Avx2 vectors. Compiled for that
// instruction set; called only when the processor reports it.
#include "resample/polyphase_vectors.h"
#include "shell/voice_up_kernel.h"

namespace morvox::voiceup {

void runAvx2(const polyphase::Job& job, VoiceFilter& voice, float gain, float* gained) noexcept
{
    runAny<polyphase::Avx2>(job, voice, gain, gained);
}

}  // namespace morvox::voiceup

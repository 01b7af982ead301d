// The voice-and-up-conversion loop on Sse2 vectors.
#include "resample/polyphase_vectors.h"
#include "shell/voice_up_kernel.h"

namespace morvox::voiceup {

// Instantiates the shared loop on 128-bit vectors and, in run, sends each call to the one
// instantiation that matches the caller's level.
void runSse2(const polyphase::Job& job, VoiceFilter& voice, float gain, float* gained) noexcept
{
    runAny<polyphase::Sse2>(job, voice, gain, gained);
}

}  // namespace morvox::voiceup

namespace morvox::voiceup {

void run(simd::Isa isa, const polyphase::Job& job, VoiceFilter& voice, float gain, float* gained) noexcept
{
    switch (isa) {
    case simd::Isa::Avx512:
        runAvx512(job, voice, gain, gained);
        return;
    case simd::Isa::Avx2:
        runAvx2(job, voice, gain, gained);
        return;
    // Sse2 lands here, and so would Scalar, which the caller must rule out first because this
    // switch has no plain C++ path.
    default:
        runSse2(job, voice, gain, gained);
        return;
    }
}

}  // namespace morvox::voiceup

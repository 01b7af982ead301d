// The voice filter inside the converters' lanes on Sse2 vectors (the x86-64
// baseline), and the choice of instruction set.
#include "resample/polyphase_vectors.h"
#include "engine/voice_lanes_kernel.h"

namespace morvox::voicelanes {

// The vector set is fixed at compile time; as the x86-64 baseline it needs no processor check.
int downSse2(const polyphase::Job& job, VoiceFilter& voice, const std::int16_t* samples, int count) noexcept
{
    return downAny<polyphase::Sse2>(job, voice, samples, count);
}

int upSse2(const polyphase::Job& job, VoiceFilter& voice, const std::int16_t* samples, int count) noexcept
{
    return upAny<polyphase::Sse2>(job, voice, samples, count);
}

// Chooses the kernel at each call. The job must have been begun for the same level as isa.
int down(simd::Isa isa, const polyphase::Job& job, VoiceFilter& voice, const std::int16_t* samples, int count) noexcept
{
    switch (isa) {
    case simd::Isa::Avx512:
        return downAvx512(job, voice, samples, count);
    case simd::Isa::Avx2:
        return downAvx2(job, voice, samples, count);
    // Also takes the scalar level, for which kernelsFor gives null instead, so a caller has to
    // handle scalar conversions before coming here.
    default:
        return downSse2(job, voice, samples, count);
    }
}

// The same choice for the up converter, with the same fallback to SSE2.
int up(simd::Isa isa, const polyphase::Job& job, VoiceFilter& voice, const std::int16_t* samples, int count) noexcept
{
    switch (isa) {
    case simd::Isa::Avx512:
        return upAvx512(job, voice, samples, count);
    case simd::Isa::Avx2:
        return upAvx2(job, voice, samples, count);
    default:
        return upSse2(job, voice, samples, count);
    }
}

}  // namespace morvox::voicelanes

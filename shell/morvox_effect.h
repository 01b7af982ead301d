// The effect object: everything a host instance of the plug-in is at run
// time. It owns the program table and, by value, every buffer, counter and
// DSP component of the block pipeline, so that an instance is a single heap
// object plus its small program table, and nothing is allocated while audio
// runs.
//
// Threads: the constructor, the destructor and the dispatcher operations
// (programs, names, suspend) run on whatever thread the host uses for them;
// `process` and `processReplacing` run on the host's audio thread. Hosts are
// meant not to change programs or suspend during a block call, but some do
// (a program picked from a preset menu while audio runs). So a program change
// or a suspend only records a request in one lock-free atomic word; the next
// block call carries it out before it reads its first input sample. The
// audio-side state is touched by the block calls alone, and one block never
// mixes two programs. Only closing the effect during a block call remains
// the host's to avoid.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "compressor/drc_engine.h"
#include "resample/rate_converter.h"
#include "shell/morvox_program.h"
#include "voice/voice_filter.h"
#include "vst/audio_effect.h"

namespace morvox {

class MorvoxEffect : public AudioEffectX {
public:
    explicit MorvoxEffect(audioMasterCallback host) noexcept;
    ~MorvoxEffect() override;

    /// False when the program table could not be allocated; such an object
    /// must not be handed to a host.
    bool isUsable() const noexcept { return programs != nullptr; }

    // Instances come from the C allocator directly: a failed allocation
    // answers null without going through the C++ exception machinery, whose
    // first use on a thread would itself allocate.
    static void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size); }
    static void operator delete(void* block) noexcept { std::free(block); }

    void setParameter(std::int32_t index, float value) noexcept override;
    float getParameter(std::int32_t index) noexcept override;
    void process(float** inputs, float** outputs, std::int32_t sampleFrames) noexcept override;
    void processReplacing(float** inputs, float** outputs, std::int32_t sampleFrames) noexcept override;
    void setProgram(std::int32_t program) noexcept override;
    void setProgramName(char* name) noexcept override;
    void getProgramName(char* name) noexcept override;
    void getParameterLabel(std::int32_t index, char* label) noexcept override;
    void getParameterDisplay(std::int32_t index, char* text) noexcept override;
    void getParameterName(std::int32_t index, char* text) noexcept override;
    void suspend() noexcept override;

    /// Ring counters, for tests of the frame grid. A program change or a
    /// suspend reaches them with the next block call.
    std::int32_t ringReadPosition() const noexcept { return readPos; }
    std::int32_t ringWriteOffset() const noexcept { return writeOffset; }
    std::int32_t ringFrameOffset() const noexcept { return frameOffset; }

    /// Internal rate = host rate * 4 / 11; a compressor frame is 160
    /// internal samples; the ring delays the internal signal by one frame.
    static constexpr int kRingLength = 8192;        // power of two: positions wrap with a mask
    static constexpr int kRingDelay = 160;          // internal samples
    static constexpr int kFrameLength = 160;        // internal samples
    static constexpr int kBufferLength = 8192;
    /// Longest host block one pass of the chain takes: it brings at most
    /// ceil(4 * 2719 / 11) = 989 internal samples, what the voice filter's
    /// longest set takes in one call. Longer host blocks are processed in
    /// consecutive pieces of this size.
    static constexpr int kMaxPiece = 2719;

private:
    enum class Output { Add, Replace };

    /// Requests from the dispatcher to the block calls, in one atomic word:
    /// a program change (with the program's index) and a reset of the ring.
    static constexpr std::uint32_t kResetRequest = 1u << 31;
    static constexpr std::uint32_t kProgramRequest = 1u << 30;
    static constexpr std::uint32_t kProgramMask = 0xffu;

    void applyRequests() noexcept;
    void loadProgram(std::int32_t program) noexcept;
    void resetRing() noexcept;
    void processBlock(float** inputs, float** outputs, std::int32_t sampleFrames, Output mode) noexcept;
    void processPiece(const float* input, float* out0, float* out1, int n, Output mode) noexcept;
    void quantiseIntoRing(int count) noexcept;
    /// The three voices (history length 8, 9 or 11) run ahead of the block
    /// that needs them, on ring samples that are final already, inside the
    /// converters' lane kernels (voice_lanes.h); the pass-through voice
    /// filters each block in place.
    bool voiceRunsAhead() const noexcept { return voiceFilter.historyLength() > 1; }
    /// How far from readPos the ring holds final samples: written, and for
    /// a compressing program also framed.
    std::int32_t finalSamples(std::int32_t drc) const noexcept { return drc != 0 ? frameOffset : writeOffset; }
    /// Converts `job` (begun on downConverter when `down`, else on
    /// upConverter) with the kernels of `isa` (not Scalar), running the voice
    /// alongside on at most `count` ring samples from readPos + voiceAhead on.
    void convertWithVoice(simd::Isa isa, const polyphase::Job& job, bool down, int count) noexcept;
    /// Runs the voice on `count` ring samples from readPos + voiceAhead on.
    void voiceOnly(int count) noexcept;
    /// After a piece of `count` samples from readPos + voiceAhead on: its
    /// outputs into voiceRing, and the voice that much further ahead.
    void keepVoiced(int count) noexcept;
    /// Takes back the samples the voice ran ahead of readPos: its histories
    /// as they were at readPos (from the ring and voiceRing), so that the
    /// stream it continues after a reset is the one it has seen.
    void rewindVoice() noexcept;
    void runFrameStage(int count, std::int32_t drc) noexcept;

    MorvoxProgram* programs = nullptr;
    float workBuffer[kBufferLength];  // internal-rate float block (down output, then gained block)
    float outBuffer[kBufferLength];   // up converter output, host rate
    std::int16_t ring[kRingLength];   // Q15 delay ring
    std::int16_t frame[kFrameLength]; // one compressor frame, Q15
    std::int16_t block[kBufferLength];  // Q15 block read out of the ring
    RateConverter downConverter;
    RateConverter upConverter;
    VoiceFilter voiceFilter;
    DrcEngine compressor;
    std::int32_t readPos = 0;      // ring index of the next sample read out
    std::int32_t writeOffset = 0;  // from readPos to where the next new sample goes
    std::int32_t frameOffset = 0;  // from readPos to the first sample not yet framed
    /// The voice's unrounded outputs, at the ring positions of their inputs.
    float voiceRing[kRingLength];
    /// From readPos to the first ring sample the voice has not run on yet.
    std::int32_t voiceAhead = 0;
    /// Samples the voice has run on since its last setType, up to kVoicedCap.
    std::int32_t voicedSinceType = 0;
    static constexpr std::int32_t kVoicedCap = 1 << 30;
    /// The last sample written to the outputs, held for blocks whose
    /// up-conversion yields nothing (host blocks of one or two samples).
    float lastOutput = 0.0f;
    /// The program the block calls work with; `curProgram` is the host's
    /// view, which runs ahead of it until the next block call.
    std::int32_t activeProgram = 0;
    std::atomic<std::uint32_t> pendingRequests{0};
    static_assert(std::atomic<std::uint32_t>::is_always_lock_free);
};

}  // namespace morvox

// The engine: the whole block chain of the effect, independent of any
// plug-in format. A front end (VST 2, LV2, CLAP) owns one engine per
// instance, forwards the host's program changes and resets as requests,
// and hands it one mono input and one output per block.
//
// The chain, per block of n host samples:
//   host float, nominally +-1.0, at the host rate
//     -> down converter: float at the internal rate, 4/11 of the host rate
//     -> x 32768, rounded and saturated: Q15 into the ring
//     -> compressor frames of 160 samples, in place in the ring
//        (programs with the compressor)
//     -> read out 160 internal samples after they were written: Q15 block
//     -> voice filter of the program: Q15 block
//     -> x gain / 32768: float, nominally +-gain
//     -> up converter: float at the host rate, n samples out.
//
// Real-time safety: everything lives inside the object, which the
// constructor sets up completely; process allocates nothing, takes no lock,
// makes no system call and cannot fail.
//
// Threads: requestProgram and requestReset may come from any thread, also
// while a block is being processed. They only record the request in one
// lock-free atomic word; the next process call carries it out before it
// reads its first input sample, so one block never mixes two programs.
// process runs on one thread at a time (the host's audio thread).
#pragma once

#include <atomic>
#include <cstdint>

#include "compressor/drc_engine.h"
#include "engine/block_ops.h"
#include "engine/programs.h"
#include "engine/ring.h"
#include "engine/voice_ahead.h"
#include "resample/rate_converter.h"
#include "voice/voice_filter.h"

namespace morvox {

class Engine {
public:
    enum class Output { Replace, Add };

    /// Program 0, a silent ring, converters and compressor at rest.
    Engine() noexcept;
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    /// Selects program `program` (0 .. kProgramCount - 1) from the next
    /// block on. A program change starts the voice afresh and resets the
    /// ring, as requestReset does. Returns false, and records nothing, for
    /// any other index.
    bool requestProgram(int program) noexcept;

    /// Resets the ring from the next block on: what is still in flight is
    /// dropped, and the next 160 internal samples read out are silence. The
    /// converters, the voice and the compressor keep their state.
    void requestReset() noexcept;

    /// The full reset: from the next block on, the output for any input is
    /// bit for bit that of a newly constructed engine given
    /// requestProgram(`program`). Every stage forgets its history: ring,
    /// converters, voice, compressor, the held output sample. Returns
    /// false, and records nothing, for an index that is no program.
    bool requestRestart(int program) noexcept;

    /// Processes input[0..n-1] into output[0..n-1], replacing what the
    /// output holds or adding to it; `mirror`, when not null, receives the
    /// same samples in the same way (a host's second channel). The input
    /// may be the same buffer as an output: each piece of the block is read
    /// whole before its outputs are written. n >= 0.
    void process(const float* input, float* output, int n, Output mode, float* mirror = nullptr) noexcept;

    /// Delay of the chain in host samples, the same at every host rate: the
    /// ring's 160 internal samples (440 host samples), the converters'
    /// 17.875 host samples each and, with the compressor, its lag of 24
    /// internal samples (66 host samples), rounded down. An impulse comes
    /// out within one sample of this at every phase of the converters.
    static constexpr int latency(int program) noexcept
    {
        const bool compresses = program >= 0 && program < kProgramCount && kBuiltInPrograms[program].drc != 0;
        // In eighths of a host sample: an internal sample is 11/4 host samples.
        const int eighths = (kRingDelay + (compresses ? kCompressorLag : 0)) * 22 + 2 * kConverterDelayEighths;
        return eighths / 8;
    }

    /// The longest delay of any program, in host samples.
    static constexpr int maxLatency() noexcept
    {
        int longest = 0;
        for (int program = 0; program < kProgramCount; ++program)
            longest = latency(program) > longest ? latency(program) : longest;
        return longest;
    }

    /// Ring counters, for tests of the frame grid: the read position, and
    /// from it the write position and the first sample not yet framed.
    std::int32_t ringReadPosition() const noexcept { return readPos_; }
    std::int32_t ringWriteOffset() const noexcept { return writeOffset_; }
    std::int32_t ringFrameOffset() const noexcept { return frameOffset_; }

    /// Delay of the ring, and length of a compressor frame, in internal
    /// samples.
    static constexpr int kRingDelay = 160;
    static constexpr int kFrameLength = 160;
    /// The compressor's lag (its overlap with the previous frame, less the
    /// output filter's delay), in internal samples.
    static constexpr int kCompressorLag = 24;
    /// One converter's filter delay: 143/8 = 17.875 host samples.
    static constexpr int kConverterDelayEighths = 143;

    /// Most internal samples one pass of the chain takes: what the voice
    /// filters as one piece with its longest history.
    static constexpr int kMaxInternal = VoiceFilter::kWorkLength - VoiceFilter::kMaxHistory;
    /// Longest host block one pass takes: the down converter brings at
    /// most ceil(4n / 11) internal samples from n. Longer host blocks are
    /// processed in consecutive pieces of this length.
    static constexpr int kMaxPiece = kMaxInternal * 11 / 4;
    static_assert((4 * kMaxPiece + 10) / 11 <= kMaxInternal && (4 * (kMaxPiece + 1) + 10) / 11 > kMaxInternal);
    /// The up converter gives at most ceil(11c / 4) host samples for c.
    static constexpr int kMaxUpOutputs = (11 * kMaxInternal + 3) / 4;

private:
    /// Requests from any thread to the audio side, in one atomic word: a
    /// reset of the ring, a program change with the program's index, and a
    /// restart of every stage.
    static constexpr std::uint32_t kResetRequest = 1u << 31;
    static constexpr std::uint32_t kProgramRequest = 1u << 30;
    static constexpr std::uint32_t kRestartRequest = 1u << 29;
    static constexpr std::uint32_t kProgramMask = 0xffu;
    static_assert(kProgramCount - 1 <= static_cast<int>(kProgramMask));

    void applyRequests() noexcept;
    void restartStages() noexcept;
    void resetRing() noexcept;
    void processPiece(const float* input, float* output, float* mirror, int n, Output mode) noexcept;
    /// The chain's steps, in the order processPiece runs them.
    void quantiseIntoRing(int count) noexcept;
    void runFrameStage(int count) noexcept;
    void advance(int count) noexcept;
    void writeOutputs(int m, float* output, float* mirror, int n, Output mode) noexcept;
    /// The ring as the voice may read it: final up to the first sample not
    /// yet through the compressor (programs with it) or not yet written.
    ring::FinalSamples finalSamples() const noexcept
    {
        return {ring_, readPos_, kBuiltInPrograms[activeProgram_].drc != 0 ? frameOffset_ : writeOffset_};
    }

    // The ring holds the delay, a read-out block, and the voice's longest
    // history behind the read position, which the next writes must not
    // reach (voice_ahead.h).
    static_assert(ring::kLength >= kRingDelay + kMaxInternal + VoiceFilter::kMaxHistory);
    static_assert(kMaxInternal <= VoiceFilter::kWorkLength - VoiceFilter::kMaxHistory);

    const block::Kernels* loops_;       // the block loops of the level chosen at construction
    float internal_[kMaxInternal];      // down converter's output, later the gained block
    float hostOut_[kMaxUpOutputs];      // up converter's output
    std::int16_t ring_[ring::kLength];  // Q15 delay ring
    std::int16_t frame_[kFrameLength];  // one compressor frame, Q15
    std::int16_t block_[kMaxInternal];  // Q15 block read out of the ring, coloured
    RateConverter down_;
    RateConverter up_;
    VoiceAhead voice_;
    DrcEngine compressor_;
    std::int32_t readPos_ = 0;      // ring index of the next sample read out
    std::int32_t writeOffset_ = 0;  // from readPos_ to where the next new sample goes
    std::int32_t frameOffset_ = 0;  // from readPos_ to the first sample not yet framed
    /// The last sample written, held for blocks whose up-conversion yields
    /// nothing (host blocks of one or two samples).
    float lastOutput_ = 0.0f;
    int activeProgram_ = 0;
    std::atomic<std::uint32_t> pendingRequests_{0};
    static_assert(std::atomic<std::uint32_t>::is_always_lock_free);
};

}  // namespace morvox

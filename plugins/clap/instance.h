// One CLAP instance: the engine, the Program parameter's value, the delay
// the host was told, and the instance's stage in CLAP's life cycle. The C
// tables that hosts call (tables.h) forward here.
//
// Program changes and block boundaries. The engine changes programs only at
// the start of a block (a change resets its ring), so a parameter change
// takes effect at the first block start at or after its time: a change at
// offset 0 acts from the start of the block it comes with, exactly as a
// VST 2 program change before that block; a change later inside the block
// acts from the start of the next block. The block itself is never cut, so
// the engine sees the host's blocks as they are. Events apply in list
// order: each one at offset 0 selects its program for this block, and the
// list's last event decides the program from the next block on (a NaN
// keeps what the ones before it chose); a value that selects the program
// already playing changes nothing and does not reset the ring (hosts repeat
// automation values). A change through params.flush, or a state load,
// takes effect at the start of the next block.
//
// Reset. CLAP's reset "clears all buffers, performs a full reset of the
// processing state", and so does a deactivate followed by activate: both
// restart the engine whole (Engine::requestRestart) with the Program
// parameter's value, a flushed value that has not played yet included, from
// the next block on.
//
// Delay. latency.get answers the delay of the program selected at the last
// activate (Engine::latency), which CLAP lets change only while the plug-in
// is being activated. A program change that needs the other delay asks the
// host for a restart (request_restart, once per activation); the next
// activate takes the new delay and calls the host's latency.changed from
// inside activate when it differs from what the host was told before. A
// host that never restarts keeps the delay it was given while the sound
// moves by the difference.
//
// Threads. The instance is allocated whole, engine included, by the
// factory; nothing else allocates. process, start_processing,
// stop_processing, reset and params.flush while active make no allocation,
// take no lock and make no system call; process calls the host only for a
// restart request. A call in the wrong state fails (a false, a
// CLAP_PROCESS_ERROR, or nothing) and changes nothing. The parameter's value
// is one atomic word, so get_value, state.save and state.load may run on
// the main thread while the audio thread processes; the audio side hands a
// changed value to the engine at its next block.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/engine.h"
#include "plugins/clap/clap_interface.h"
#include "plugins/common/heap.h"
#include "plugins/common/program_handoff.h"

namespace morvox::clap {

class Instance : public CHeap {
public:
    explicit Instance(const clap_host* host) noexcept;

    const clap_plugin* plugin() const noexcept { return &plugin_; }

    // The plug-in's calls, with the host's arguments.
    bool init() noexcept;
    void destroy() noexcept;
    bool activate(double sampleRate, std::uint32_t minFrames, std::uint32_t maxFrames) noexcept;
    void deactivate() noexcept;
    bool startProcessing() noexcept;
    void stopProcessing() noexcept;
    void reset() noexcept;
    std::int32_t process(const clap_process* block) noexcept;
    // The extensions' calls that need the instance.
    bool paramValue(clap_id id, double* value) noexcept;
    void flush(const clap_input_events* in, const clap_output_events* out) noexcept;
    std::uint32_t latency() noexcept;
    bool save(const clap_ostream* stream) noexcept;
    bool load(const clap_istream* stream) noexcept;

private:
    enum class Stage { Created, Inactive, Active, Processing };

    bool active() const noexcept
    {
        const Stage stage = stage_.load(std::memory_order_acquire);
        return stage == Stage::Active || stage == Stage::Processing;
    }
    /// Makes `program` the parameter's value, and asks for a restart when
    /// it needs another delay than the one the host was given at activate.
    void select(int program) noexcept;
    /// Hands the parameter's value to the engine, which takes it at the
    /// start of its next process call; restarts it when a reset or an
    /// activation asked for that. [audio]
    void handToEngine() noexcept;
    /// Runs the engine over the block's n samples; a constant input is
    /// read from its first sample only.
    void render(const float* input, bool constantInput, float* output, std::uint32_t n) noexcept;

    clap_plugin plugin_;
    const clap_host* host_;
    const clap_host_params* hostParams_ = nullptr;
    const clap_host_latency* hostLatency_ = nullptr;
    std::atomic<Stage> stage_{Stage::Created};
    /// The Program parameter, as the host sees it.
    std::atomic<int> program_{0};
    /// Set by activate and reset: the next block restarts the engine.
    std::atomic<bool> restartPending_{false};
    /// Frames per block at most, from activate.
    std::uint32_t maxFrames_ = 0;
    /// The delay given at activate, and the one the host last heard of
    /// (-1: none yet). [main]
    std::atomic<int> activeLatency_{0};
    int announcedLatency_ = -1;
    std::atomic<bool> restartRequested_{false};
    Engine engine_;
    ProgramHandOff handOff_{engine_};  // [audio]
    /// An input channel that the host marks constant, spelled out; blocks
    /// longer than this go to the engine in pieces of this length, which
    /// is how the engine cuts them itself.
    float constantInput_[Engine::kMaxPiece];
};

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

}  // namespace morvox::clap

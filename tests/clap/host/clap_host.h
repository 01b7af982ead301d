// A small CLAP host for tests, and for the fixed session that compares two
// builds of morvox.clap: it loads a module the way CLAP hosts do (the file
// by dlopen or LoadLibrary, its `clap_entry`, the version check, init with
// the file's path, the plug-in factory), creates instances with a host
// object of its own, drives them only through the CLAP C interface, and
// counts what the plug-in asks of the host.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "plugins/clap/clap_interface.h"

namespace morvox::test {

using namespace morvox::clap;

/// Morvox's plug-in id.
inline constexpr char kClapPluginId[] = "dev.morvox.morvox";

/// A loaded module, initialised through its entry; deinitialised and
/// unloaded on destruction. Instances must be destroyed before it.
class ClapModule {
public:
    explicit ClapModule(const std::string& path);
    ~ClapModule();
    ClapModule(const ClapModule&) = delete;
    ClapModule& operator=(const ClapModule&) = delete;

    bool ok() const { return initialised_; }
    const std::string& error() const { return error_; }
    const clap_plugin_entry* entry() const { return entry_; }
    /// The plug-in factory, or null.
    const clap_plugin_factory* factory() const;

private:
    void* handle_ = nullptr;
    const clap_plugin_entry* entry_ = nullptr;
    bool initialised_ = false;
    std::string error_;
};

/// Parameter events of one block, as the host hands them over.
using ClapEvents = std::vector<clap_event_param_value>;

/// A value of parameter `param` from frame `time` of the block on.
clap_event_param_value paramValueEvent(std::uint32_t time, double value, clap_id param = 0);

/// One instance and the host object it was created with.
class ClapInstance {
public:
    explicit ClapInstance(const ClapModule& module, const char* id = kClapPluginId);
    /// Stops, deactivates and destroys, as far as this wrapper started it.
    ~ClapInstance();
    ClapInstance(const ClapInstance&) = delete;
    ClapInstance& operator=(const ClapInstance&) = delete;

    /// Created, and its init answered true.
    bool ok() const { return initialised_; }
    const clap_plugin* plugin() const { return plugin_; }
    const clap_plugin_params* params() const { return extension<clap_plugin_params>(CLAP_EXT_PARAMS); }
    const clap_plugin_latency* latency() const { return extension<clap_plugin_latency>(CLAP_EXT_LATENCY); }
    const clap_plugin_state* state() const { return extension<clap_plugin_state>(CLAP_EXT_STATE); }
    const clap_plugin_audio_ports* audioPorts() const
    {
        return extension<clap_plugin_audio_ports>(CLAP_EXT_AUDIO_PORTS);
    }

    bool activate(double sampleRate = 48000.0, std::uint32_t maxFrames = 8192, std::uint32_t minFrames = 1);
    void deactivate();
    bool startProcessing();
    void stopProcessing();
    void reset() const { plugin_->reset(plugin_); }

    /// One block of n frames from `in` into `out`, which may be the same
    /// buffer; `inputConstantMask` is handed over as the input's constant
    /// mask.
    std::int32_t process(const float* in, float* out, std::uint32_t n, const ClapEvents& events = {},
                         std::uint64_t inputConstantMask = 0) const;
    void flush(const ClapEvents& events) const;

    /// The Program parameter (id 0) as the plug-in reports it.
    double program() const;
    std::uint32_t reportedLatency() const { return latency()->get(plugin_); }

    /// The plug-in's state, saved through a stream that takes at most
    /// `chunk` bytes a call; `failing`: the stream answers every write
    /// with an error. Answers what save answered.
    bool save(std::vector<unsigned char>* bytes, std::size_t chunk = SIZE_MAX, bool failing = false) const;
    /// Loads `bytes` through a stream that gives at most `chunk` bytes a
    /// call and, when `failing`, answers an error at the end of the bytes.
    bool load(const std::vector<unsigned char>& bytes, std::size_t chunk = SIZE_MAX, bool failing = false) const;

    /// What the plug-in asked of the host so far.
    int restartRequests() const { return restartRequests_.load(); }
    int latencyChanges() const { return latencyChanges_.load(); }
    int valueRescans() const { return valueRescans_.load(); }

private:
    template <typename T>
    const T* extension(const char* id) const
    {
        return static_cast<const T*>(plugin_->get_extension(plugin_, id));
    }

    clap_host host_{};
    clap_host_params hostParams_{};
    clap_host_latency hostLatency_{};
    const clap_plugin* plugin_ = nullptr;
    bool initialised_ = false;
    bool active_ = false;
    bool processing_ = false;
    std::atomic<int> restartRequests_{0};
    std::atomic<int> latencyChanges_{0};
    std::atomic<int> valueRescans_{0};
};

/// A host's action in a session: a block with its parameter events, or a
/// call between blocks.
struct SessionStep {
    enum Kind {
        Block,    // `frames` frames with `events` (time, value of Program)
        Reset,    // reset
        Restart,  // stop_processing, deactivate, activate, start_processing
        Flush,    // stop_processing, params.flush with `events`, start_processing
    } kind;
    std::uint32_t frames = 0;
    std::vector<std::pair<std::uint32_t, double>> events;
    /// The input's constant-mask bit set: the block's input is its first
    /// sample repeated, and the host's buffer holds that sample followed by
    /// garbage.
    bool constantInput = false;
    /// Input and output share one buffer.
    bool inPlace = false;
};

/// Largest block of the fixed session, and the maximum it activates with.
inline constexpr std::uint32_t kSessionMaxFrames = 8192;

/// The fixed session: every program, blocks of 0 to 8192 frames, program
/// changes at block starts, inside blocks, several in one block, past its
/// end, values between programs and NaN, flushes, resets, restarts,
/// constant and shared buffers. Drawn from a fixed integer generator, so
/// it is the same on every platform.
std::vector<SessionStep> fixedSession();

/// Total frames of a session.
std::size_t sessionFrames(const std::vector<SessionStep>& steps);

/// A test signal of `length` samples computed with integer arithmetic and
/// exact float operations only, so that it is the same bit for bit on
/// every platform and C runtime: a tone gliding between 90 and 900 Hz (at
/// 44.1 kHz) under a slow envelope, with white noise.
std::vector<float> sessionInput(std::size_t length);

/// The input a block of the session presents to the plug-in: `input` from
/// `position` on, or its first sample repeated for a constant block.
std::vector<float> blockInput(const SessionStep& step, const std::vector<float>& input, std::size_t position);

/// Plays `steps` on an instance that is processing; `output` receives every
/// frame. False when a call fails.
bool playSession(ClapInstance& instance, const std::vector<SessionStep>& steps, const std::vector<float>& input,
                 std::vector<float>& output, double sampleRate = 48000.0);

}  // namespace morvox::test

// Rendering audio files through a VST 2 plug-in: one file (renderFile) or a
// list of files on worker threads (renderBatch). Every file gets fresh
// plug-in instances, so a file renders the same alone, in a batch, and with
// any number of workers.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tools/host/plugin_host.h"

namespace morvox::render {

/// What reaches the plug-in's input from a file with several channels.
enum class ChannelMode {
    First,  // channel 0 only, as a VST 2 host feeds a mono-input effect
    Mix,    // the mean of all channels
    Each,   // every channel through its own instance, into its own output channel
};

struct RenderSettings {
    int block = 512;         // host block size in samples
    int outputChannels = 1;  // 1 or 2 outputs of the plug-in written (First and Mix)
    ChannelMode channelsIn = ChannelMode::First;
};

struct RenderJob {
    std::string input;
    std::string output;  // its extension picks the format
    int program = 0;
};

struct RenderResult {
    bool ok = false;
    bool interrupted = false;  // stopped on request, not failed
    std::string error;         // one sentence naming the file, when !ok
    std::string programName;
    int sampleRate = 0;
    std::int64_t frames = 0;   // rendered, per channel
    std::int64_t samples = 0;  // written, all channels
    double peak = 0.0;         // largest magnitude written (1.0 = full scale)
    double sumSquares = 0.0;   // over all samples written
    bool integerFormat = false;
    /// Samples beyond full scale that the integer format clipped, and the
    /// largest magnitude among them; both 0 for float formats.
    std::int64_t clipped = 0;
    double clippedPeak = 0.0;

    double seconds() const { return sampleRate > 0 ? static_cast<double>(frames) / sampleRate : 0.0; }
};

/// Called with the seconds of audio rendered since the last call.
using ProgressFunction = std::function<void(double seconds)>;

/// Renders one file. The output is written under a temporary name in the
/// same folder and renamed over `job.output` only once complete; on failure,
/// or when `stop` becomes true, nothing is left behind and any earlier file
/// under the output's name is untouched.
RenderResult renderFile(const host::PluginLibrary& library, const RenderJob& job, const RenderSettings& settings,
                        const ProgressFunction& progress, const std::atomic<bool>& stop);

/// Told about each file of a batch as it goes; calls may come from any
/// worker thread, one at a time.
class BatchObserver {
public:
    virtual ~BatchObserver() = default;
    virtual void progressed(double seconds) = 0;
    virtual void finished(std::size_t job, const RenderResult& result) = 0;
};

/// Renders every job on `workers` threads (at least one, at most one per
/// job), each job with its own plug-in instances; a failing job does not
/// stop the others. Answers the results in the jobs' order; once `stop` is
/// true, running jobs are abandoned and no more are started (their results
/// say `interrupted`).
std::vector<RenderResult> renderBatch(const host::PluginLibrary& library, const std::vector<RenderJob>& jobs,
                                      const RenderSettings& settings, int workers, BatchObserver& observer,
                                      const std::atomic<bool>& stop);

}  // namespace morvox::render

#include "tools/render/render_job.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "tools/render/audio_file.h"

namespace morvox::render {

namespace {

constexpr int kIoFrames = 16384;  // frames per read and write, about

// Instances are created, started, stopped and closed one at a time, as a
// host's main thread does: a plug-in may keep process-wide state that its
// start-up touches. Only the block calls run concurrently.
std::mutex& lifecycleMutex()
{
    static std::mutex mutex;
    return mutex;
}

/// An instance started the way a host starts one for a file: open, sample
/// rate, block size, program, resume. Suspended and closed on destruction.
class StartedInstance {
public:
    StartedInstance(const host::PluginLibrary& library, int sampleRate, int block, int program)
    {
        std::lock_guard lock(lifecycleMutex());
        AEffect* effect = library.instantiate();
        if (!effect)
            return;
        instance_ = std::make_unique<host::PluginInstance>(effect);
        instance_->dispatch(effOpen);
        instance_->dispatch(effSetSampleRate, 0, 0, nullptr, static_cast<float>(sampleRate));
        instance_->dispatch(effSetBlockSize, 0, block);
        instance_->setProgram(program);
        instance_->resume();
    }
    ~StartedInstance()
    {
        std::lock_guard lock(lifecycleMutex());
        if (instance_) {
            instance_->suspend();
            instance_->close();
        }
    }
    StartedInstance(const StartedInstance&) = delete;
    StartedInstance& operator=(const StartedInstance&) = delete;

    host::PluginInstance* operator->() const { return instance_.get(); }
    explicit operator bool() const { return instance_ != nullptr; }

private:
    std::unique_ptr<host::PluginInstance> instance_;
};

/// A name next to `output` that nothing has yet: `OUTPUT.partial`, or
/// `OUTPUT.2.partial` and so on when a file of that name exists (which is
/// then left alone).
std::string temporaryName(const std::string& output)
{
    std::string name = output + ".partial";
    for (int n = 2; std::filesystem::exists(name) || std::filesystem::is_symlink(name); ++n)
        name = output + "." + std::to_string(n) + ".partial";
    return name;
}

/// Gives the caller's progress function roughly a quarter of a second of
/// audio at a time rather than every block.
class ProgressBatcher {
public:
    ProgressBatcher(const ProgressFunction& progress, int sampleRate)
        : progress_(progress), sampleRate_(sampleRate), step_(std::max(1, sampleRate / 4))
    { }
    ~ProgressBatcher() { flush(); }
    void add(std::int64_t frames)
    {
        pending_ += frames;
        if (pending_ >= step_)
            flush();
    }
    void flush()
    {
        if (pending_ > 0 && progress_)
            progress_(static_cast<double>(pending_) / sampleRate_);
        pending_ = 0;
    }

private:
    const ProgressFunction& progress_;
    int sampleRate_;
    std::int64_t step_;
    std::int64_t pending_ = 0;
};

/// Adds the peak, the sum of squares and (for integer formats) the clipped
/// samples of `count` samples to `result`. Four partial sums keep the
/// additions from waiting on each other.
void measure(const float* samples, std::size_t count, RenderResult& result)
{
    double sums[4] = {};
    double peak = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        const double magnitude = std::fabs(static_cast<double>(samples[i]));
        peak = std::max(peak, magnitude);
        sums[i % 4] += magnitude * magnitude;
    }
    result.peak = std::max(result.peak, peak);
    result.sumSquares += (sums[0] + sums[1]) + (sums[2] + sums[3]);
    if (!result.integerFormat || peak <= 1.0)
        return;
    for (std::size_t i = 0; i < count; ++i) {
        const double magnitude = std::fabs(static_cast<double>(samples[i]));
        if (magnitude > 1.0) {
            ++result.clipped;
            result.clippedPeak = std::max(result.clippedPeak, magnitude);
        }
    }
}

RenderResult failure(std::string error)
{
    RenderResult result;
    result.error = std::move(error);
    return result;
}

RenderResult interruption()
{
    RenderResult result = failure("interrupted");
    result.interrupted = true;
    return result;
}

}  // namespace

RenderResult renderFile(const host::PluginLibrary& library, const RenderJob& job, const RenderSettings& settings,
                        const ProgressFunction& progress, const std::atomic<bool>& stop)
{
    std::string why;
    auto input = AudioReader::open(job.input, why);
    if (!input)
        return failure("cannot read " + job.input + ": " + why);
    const AudioInfo info = input->info();
    const int fileChannels = info.channels;
    const bool each = settings.channelsIn == ChannelMode::Each;
    const int lanes = each ? fileChannels : 1;
    const int outChannels = each ? fileChannels : settings.outputChannels;

    std::vector<std::unique_ptr<StartedInstance>> instances;
    for (int lane = 0; lane < lanes; ++lane) {
        instances.push_back(std::make_unique<StartedInstance>(library, info.sampleRate, settings.block, job.program));
        if (!*instances.back())
            return failure("the plug-in refused to start an instance for " + job.input);
    }

    const std::string partial = temporaryName(job.output);
    auto output = AudioWriter::create(partial, job.output, info.sampleRate, outChannels, why);
    if (!output) {
        std::remove(partial.c_str());
        // A name without a known extension comes back as a whole sentence.
        return failure(why.rfind("cannot", 0) == 0 ? why : "cannot write " + job.output + ": " + why);
    }
    auto abandon = [&](std::string message) {
        output.reset();
        std::remove(partial.c_str());
        return failure(std::move(message));
    };

    RenderResult result;
    result.programName = (*instances[0])->programName();
    result.sampleRate = info.sampleRate;
    result.integerFormat = output->storesIntegers();

    // Files are read and written in chunks of whole blocks (fewer system
    // calls); the plug-in sees blocks of `block` frames all the same, and a
    // shorter one only at the end.
    const int block = settings.block;
    const std::int64_t chunk = static_cast<std::int64_t>(block) * std::max(1, kIoFrames / block);
    std::vector<float> interleaved(static_cast<std::size_t>(chunk) * fileChannels);
    std::vector<float> in(static_cast<std::size_t>(block)), out0(in.size()), out1(in.size());
    std::vector<float> written(static_cast<std::size_t>(chunk) * outChannels);
    ProgressBatcher batcher(progress, info.sampleRate);
    for (;;) {
        if (stop.load(std::memory_order_relaxed)) {
            abandon({});
            return interruption();
        }
        const std::int64_t got = input->read(interleaved.data(), chunk);
        if (got <= 0)
            break;
        for (std::int64_t start = 0; start < got; start += block) {
            const int n = static_cast<int>(std::min<std::int64_t>(block, got - start));
            const float* source = &interleaved[static_cast<std::size_t>(start) * fileChannels];
            float* target = &written[static_cast<std::size_t>(start) * outChannels];
            for (int lane = 0; lane < lanes; ++lane) {
                // A mono file feeds the plug-in straight from the chunk, and a
                // single output channel is written straight into it.
                const float* feed = source;
                if (fileChannels > 1) {
                    for (int i = 0; i < n; ++i) {
                        const float* frame = source + static_cast<std::size_t>(i) * fileChannels;
                        if (settings.channelsIn == ChannelMode::Mix) {
                            double sum = 0.0;  // exact for any practical channel count; rounded once
                            for (int c = 0; c < fileChannels; ++c)
                                sum += frame[c];
                            in[i] = static_cast<float>(sum / fileChannels);
                        } else {
                            in[i] = frame[lane];
                        }
                    }
                    feed = in.data();
                }
                float* first = outChannels == 1 ? target : out0.data();
                (*instances[lane])->processReplacing(feed, first, out1.data(), n);
                if (first == target)
                    continue;
                for (int i = 0; i < n; ++i) {
                    float* frame = target + static_cast<std::size_t>(i) * outChannels;
                    if (each) {
                        frame[lane] = out0[i];
                    } else {
                        frame[0] = out0[i];
                        frame[1] = out1[i];
                    }
                }
            }
        }
        const std::size_t count = static_cast<std::size_t>(got) * outChannels;
        measure(written.data(), count, result);
        if (!output->write(written.data(), got))
            return abandon("cannot write " + job.output + ": " + output->error());
        result.frames += got;
        result.samples += static_cast<std::int64_t>(count);
        batcher.add(got);
    }
    if (const auto error = input->error(); !error.empty())
        return abandon("cannot read " + job.input + ": " + error);
    input.reset();
    instances.clear();
    if (!output->close()) {
        std::remove(partial.c_str());
        return failure("cannot finish writing " + job.output);
    }
    std::error_code error;
    std::filesystem::rename(partial, job.output, error);
    if (error) {
        std::remove(partial.c_str());
        return failure("cannot write " + job.output + ": " + error.message());
    }
    result.ok = true;
    return result;
}

std::vector<RenderResult> renderBatch(const host::PluginLibrary& library, const std::vector<RenderJob>& jobs,
                                      const RenderSettings& settings, int workers, BatchObserver& observer,
                                      const std::atomic<bool>& stop)
{
    std::vector<RenderResult> results(jobs.size());
    std::atomic<std::size_t> next{0};
    std::mutex observerMutex;
    const ProgressFunction progress = [&](double seconds) {
        std::lock_guard lock(observerMutex);
        observer.progressed(seconds);
    };
    const auto work = [&] {
        for (std::size_t index; (index = next.fetch_add(1)) < jobs.size();) {
            if (stop.load()) {
                results[index] = interruption();
                continue;
            }
            results[index] = renderFile(library, jobs[index], settings, progress, stop);
            std::lock_guard lock(observerMutex);
            observer.finished(index, results[index]);
        }
    };
    const std::size_t threads = std::clamp<std::size_t>(static_cast<std::size_t>(std::max(workers, 1)), 1,
                                                        std::max<std::size_t>(jobs.size(), 1));
    std::vector<std::thread> pool;
    for (std::size_t i = 1; i < threads; ++i)
        pool.emplace_back(work);
    work();  // the calling thread is a worker too
    for (auto& thread : pool)
        thread.join();
    return results;
}

}  // namespace morvox::render

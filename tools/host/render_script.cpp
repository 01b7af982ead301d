/*
 * Plays a fixed table of steps through a plug-in and reduces its output to 64-bit hashes. For
 * every block, renderScript draws input from ScriptSignal, calls the plug-in and feeds both output
 * channels to Digest, which keeps one hash per step and one for the whole run. The signal and the
 * total hash carry over from step to step, so the order of the table is part of the result.
 */
#include "tools/host/render_script.h"

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstring>

namespace morvox::host {

namespace {

enum class Call { Replace, Add };

struct Step {
    int program;
    int frames;
    double from, to;  // linear amplitude, ramped across the step
    Call call;
    bool suspendFirst;          // effMainsChanged 0 then 1 before the step
    // Non-zero sizes must come first and at least one is needed, since renderScript counts them
    // and takes the turn number modulo that count.
    std::array<int, 3> blocks;  // block sizes used in turn; 0 ends the list
};

// About 10 s at 44.1 kHz. Block sizes cover the smallest blocks (1 and 2
// give no internal sample at all), odd sizes, the largest block the chain
// takes in one piece (2719) and blocks that must be cut into pieces.
constexpr Step kSteps[] = {
    {0, 22050, 0.5, 0.5, Call::Replace, false, {512, 0, 0}},
    {1, 44100, 0.5, 0.2, Call::Replace, false, {1, 2, 3}},
    {1, 22050, 0.2, 0.6, Call::Replace, false, {7, 64, 441}},
    {2, 44100, 0.25, 0.25, Call::Add, false, {1024, 100, 0}},
    {3, 44100, 0.1, 0.02, Call::Replace, false, {2719, 13, 0}},
    {4, 66150, 0.003, 0.9, Call::Replace, false, {512, 0, 0}},
    {5, 44100, 0.8, 0.05, Call::Replace, false, {4096, 8192, 5}},
    {6, 44100, 0.3, 0.3, Call::Replace, true, {256, 0, 0}},
    {7, 44100, 0.05, 1.3, Call::Replace, false, {480, 333, 0}},
    {4, 22050, 0.0, 0.0, Call::Replace, false, {512, 0, 0}},
    {7, 22050, 0.4, 0.4, Call::Add, false, {64, 0, 0}},
    {7, 22050, 0.4, 0.01, Call::Replace, false, {128, 2, 0}},
};

constexpr std::uint64_t kFnvOffset = 0xcbf29ce484222325ull;
constexpr std::uint64_t kFnvPrime = 0x100000001b3ull;

// A tone whose pitch glides between 90 and 900 Hz (at 44.1 kHz), drawn as a
// parabola per half cycle, plus white noise from a xorshift generator.
class ScriptSignal {
public:
    float next(double amplitude)
    {
        // The glide repeats every 264600 samples (6 s): up for 3 s, then down. At position 66150
        // `glide` is 0.5 and the pitch 495 Hz.
        const int position = time_++ % 264600;
        const double glide = (position < 132300 ? position : 264600 - position) / 132300.0;
        // A full cycle spans 2.0, from -1 to 1, hence the factor 2.
        phase_ += 2.0 * (90.0 + 810.0 * glide) / 44100.0;
        if (phase_ >= 1.0)
            phase_ -= 2.0;
        const double magnitude = phase_ < 0.0 ? -phase_ : phase_;
        // Zero at phases -1, 0 and 1; phase 0.5 gives the peak, 4 * 0.5 * 0.5 = 1, and phase -0.5
        // gives -1.
        const double tone = 4.0 * phase_ * (1.0 - magnitude);

        // The state must start non-zero, as zero would stay zero for good.
        noise_ ^= noise_ << 13;
        noise_ ^= noise_ >> 17;
        noise_ ^= noise_ << 5;
        // Reading the 32 bits as signed maps them to -1 up to just below 1.
        const double noise = static_cast<std::int32_t>(noise_) / 2147483648.0;

        return static_cast<float>(amplitude * (0.7 * tone + 0.3 * noise));
    }

private:
    int time_ = 0;
    double phase_ = 0.0;
    std::uint32_t noise_ = 0x2545f491u;
};

class Digest {
public:
    explicit Digest(std::FILE* dump) : dump_(dump) { }

    void add(float sample)
    {
        std::uint32_t bits = 0;
        std::memcpy(&bits, &sample, sizeof bits);
        unsigned char bytes[4];
        for (int i = 0; i < 4; ++i) {
            // Taking bytes by shifts puts the low byte first on any machine, for hash and dump
            // alike. Each hash is FNV-1a: xor first, then multiply modulo 2^64.
            bytes[i] = static_cast<unsigned char>(bits >> (8 * i));
            step_ = (step_ ^ bytes[i]) * kFnvPrime;
            total_ = (total_ ^ bytes[i]) * kFnvPrime;
        }
        if (dump_)
            std::fwrite(bytes, 1, sizeof bytes, dump_);
    }

    std::uint64_t endStep()
    {
        const std::uint64_t hash = step_;
        step_ = kFnvOffset;
        return hash;
    }

    std::uint64_t total() const { return total_; }

private:
    std::FILE* dump_;
    std::uint64_t step_ = kFnvOffset;
    std::uint64_t total_ = kFnvOffset;
};

}  // namespace

ScriptResult renderScript(const PluginInstance& plugin, std::FILE* dump)
{
    // No block size in kSteps may exceed this, as it sets the length of the buffers.
    constexpr int kLargestBlock = 8192;
    std::vector<float> in(kLargestBlock), out0(kLargestBlock), out1(kLargestBlock);
    ScriptSignal signal;
    Digest digest(dump);
    ScriptResult result;

    plugin.dispatch(effSetSampleRate, 0, 0, nullptr, 44100.0f);
    plugin.dispatch(effSetBlockSize, 0, kLargestBlock);
    plugin.resume();
    int index = 0;
    for (const Step& step : kSteps) {
        if (step.suspendFirst) {
            plugin.suspend();
            plugin.resume();
        }
        plugin.setProgram(step.program);
        const auto sizes = static_cast<std::size_t>(
            std::count_if(step.blocks.begin(), step.blocks.end(), [](int size) { return size > 0; }));
        int done = 0;
        for (std::size_t turn = 0; done < step.frames; ++turn) {
            // The last block is cut to fit: step 0 makes 43 blocks of 512 and one of 34.
            const int n = std::min(step.blocks[turn % sizes], step.frames - done);
            for (int i = 0; i < n; ++i) {
                // The ramp follows the frame position, so block sizes do not alter the input. In
                // step 1, frame 22050 of 44100 gets 0.5 - 0.3 * 0.5 = 0.35; `to` itself is not
                // quite reached.
                const double amplitude =
                    step.from + (step.to - step.from) * (done + i) / static_cast<double>(step.frames);
                in[i] = signal.next(amplitude);
            }
            if (step.call == Call::Replace) {
                // Whatever the outputs held must not show through.
                std::fill(out0.begin(), out0.begin() + n, 7.0f);
                std::fill(out1.begin(), out1.begin() + n, -7.0f);
                plugin.processReplacing(in.data(), out0.data(), out1.data(), n);
            } else {
                for (int i = 0; i < n; ++i) {
                    // process adds to what the buffers hold, so they get known contents that reach
                    // the hash along with the plug-in's share.
                    out0[i] = 0.5f * in[i];
                    out1[i] = -0.25f;
                }
                plugin.process(in.data(), out0.data(), out1.data(), n);
            }
            // Interleaving the channels per frame keeps the hashed order independent of the block
            // size.
            for (int i = 0; i < n; ++i) {
                digest.add(out0[i]);
                digest.add(out1[i]);
            }
            done += n;
        }
        result.steps.push_back({index++, step.program, plugin.programName(), step.frames, digest.endStep()});
        result.frames += step.frames;
    }
    plugin.suspend();
    result.hash = digest.total();
    return result;
}

std::string formatScriptResult(const ScriptResult& result)
{
    std::string text;
    char line[128];
    for (const auto& step : result.steps) {
        std::snprintf(line, sizeof line, "step %2d  program %d %-12s %6d samples  %016" PRIx64 "\n", step.step,
                      step.program, step.programName.c_str(), step.frames, step.hash);
        text += line;
    }
    // The count is in frames, 441000 for the whole table; the hash covers twice as many values,
    // one per channel.
    std::snprintf(line, sizeof line, "script   %d samples  %016" PRIx64 "\n", result.frames, result.hash);
    text += line;
    return text;
}

}  // namespace morvox::host

// Checks a recording of the Morvox microphone against the plug-in's own
// render of the same input, bit for bit.
//
// PipeWire runs the filter chain once per graph cycle, in blocks of the
// graph's quantum, from the first cycle after the chain starts. What came
// into the chain before the input file began playing is silence, and the
// recorder joins some cycles after the chain's start. So the recording is
// the plug-in's output for `zeros(Z) + input`, rendered in blocks of the
// quantum, from sample k on, for some Z >= 0 and some k that is a whole
// number of blocks. The output's correlation with the plug-in's output for
// the bare input gives Z - k to within a few samples; this then tries the
// first few dozen blocks for k and the samples around each Z, and asks for
// one pair that gives the whole recording. With a program change made while audio runs, the
// change falls on the start of some block b: the part before b is the old
// program's output, and the search then finds b.
//
//   compare_recording INPUT.wav RECORDING.wav BLOCK PROGRAM [NEW_PROGRAM]
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/programs.h"
#include "tests/lv2/lv2_host.h"

namespace {

using morvox::test::Lv2Instance;
using morvox::test::Lv2World;

std::vector<float> readMono(const char* path, int* rate)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(path, SFM_READ, &info);
    if (!file || info.channels != 1) {
        std::fprintf(stderr, "compare_recording: %s: %s\n", path, file ? "not mono" : sf_strerror(nullptr));
        std::exit(2);
    }
    std::vector<float> samples(static_cast<std::size_t>(info.frames));
    sf_readf_float(file, samples.data(), info.frames);
    sf_close(file);
    *rate = info.samplerate;
    return samples;
}

long firstNonZero(const std::vector<float>& x, long from = 0)
{
    for (long i = from; i < static_cast<long>(x.size()); ++i)
        if (x[static_cast<std::size_t>(i)] != 0.0f)
            return i;
    return -1;
}

bool same(float a, float b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

struct Render {
    Lv2World& world;
    const std::vector<float>& input;
    int rate;
    int block;
    int program;
    int newProgram;

    /// The plug-in's output for zeros(z) + input (and silence after it),
    /// `length` samples, with the program changed before block `change`
    /// (none when negative).
    std::vector<float> operator()(long z, long length, long change) const
    {
        Lv2Instance lv2(world, rate);
        lv2.setProgramPort(static_cast<float>(program));
        std::vector<float> in(static_cast<std::size_t>(length), 0.0f), out(in.size());
        for (long i = z; i < length && i - z < static_cast<long>(input.size()); ++i)
            in[static_cast<std::size_t>(i)] = input[static_cast<std::size_t>(i - z)];
        for (long done = 0, b = 0; done < length; done += block, ++b) {
            if (b == change)
                lv2.setProgramPort(static_cast<float>(newProgram));
            const long n = length - done < block ? length - done : block;
            lv2.run(in.data() + done, out.data() + done, static_cast<int>(n));
        }
        return out;
    }
};

/// Samples of `recording` equal, from its start, to y[k..].
long matchingPrefix(const std::vector<float>& recording, const std::vector<float>& y, long k)
{
    long i = 0;
    while (i < static_cast<long>(recording.size()) &&
           same(recording[static_cast<std::size_t>(i)], y[static_cast<std::size_t>(k + i)]))
        ++i;
    return i;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 5 && argc != 6) {
        std::fprintf(stderr, "usage: compare_recording INPUT.wav RECORDING.wav BLOCK PROGRAM [NEW_PROGRAM]\n");
        return 2;
    }
    int rate = 0, recordedRate = 0;
    const std::vector<float> input = readMono(argv[1], &rate);
    const std::vector<float> recording = readMono(argv[2], &recordedRate);
    const int block = std::atoi(argv[3]);
    const int program = std::atoi(argv[4]);
    const int newProgram = argc == 6 ? std::atoi(argv[5]) : -1;
    if (rate != recordedRate || block <= 0) {
        std::fprintf(stderr, "compare_recording: rates %d and %d, block %d\n", rate, recordedRate, block);
        return 2;
    }

    double energy = 0.0;
    for (float x : recording) {
        if (!std::isfinite(x)) {
            std::fprintf(stderr, "compare_recording: the recording holds a sample that is not finite\n");
            return 1;
        }
        energy += static_cast<double>(x) * x;
    }
    const double rms = std::sqrt(energy / static_cast<double>(recording.size() ? recording.size() : 1));
    const long onset = firstNonZero(recording);
    if (onset < 0 || rms < 1e-3) {
        std::fprintf(stderr, "compare_recording: the recording is silent (rms %.2e)\n", rms);
        return 1;
    }

    Lv2World world;
    if (!world.plugin()) {
        std::fprintf(stderr, "compare_recording: the LV2 bundle did not load\n");
        return 2;
    }
    const Render render{world, input, rate, block, program, newProgram};
    const long length = static_cast<long>(recording.size());

    // Roughly where the input begins, counted in the recording: the lag at
    // which the plug-in's output for the bare input lines up best with it
    // (every fourth sample of the first second of output, lags within two
    // seconds of the first sample that is not zero).
    const std::vector<float> bare = render(0, static_cast<long>(input.size()) + 4 * block, -1);
    const long lead = firstNonZero(bare);
    long lag = 0;
    double best = -1.0;
    for (long candidate = onset - lead - 2 * rate; candidate <= onset - lead + 2 * rate; ++candidate) {
        double dot = 0.0, energyY = 0.0, energyR = 0.0;
        for (long i = lead; i < lead + rate && i < static_cast<long>(bare.size()); i += 4) {
            const long at = candidate + i;
            const double r = at >= 0 && at < length ? recording[static_cast<std::size_t>(at)] : 0.0;
            const double y = bare[static_cast<std::size_t>(i)];
            dot += r * y;
            energyY += y * y;
            energyR += r * r;
        }
        const double correlation = energyR > 0.0 ? dot / std::sqrt(energyY * energyR) : 0.0;
        if (correlation > best) {
            best = correlation;
            lag = candidate;
        }
    }

    // The exact search: the recorder joins k samples (whole blocks) after
    // the chain's start, and the input begins z = lag + k samples after it.
    // The player starts on a cycle too, so z is tried on whole blocks near
    // there first, then at every sample close to it.
    long bestPrefix = -1, bestZ = 0, bestK = 0;
    const auto tryPair = [&](long z, long k) {
        if (z < 0 || bestPrefix == length)
            return;
        const long prefix = matchingPrefix(recording, render(z, k + length, -1), k);
        if (prefix > bestPrefix) {
            bestPrefix = prefix;
            bestZ = z;
            bestK = k;
        }
    };
    constexpr long kMaxLateBlocks = 32;
    for (long k = 0; k <= kMaxLateBlocks * block; k += block)
        for (long z = (lag + k) / block * block - 2 * block; z <= lag + k + 2 * block; z += block)
            tryPair(z, k);
    for (long k = 0; k <= kMaxLateBlocks * block; k += block)
        for (long z = lag + k - 64; z <= lag + k + 64; ++z)
            tryPair(z, k);
    const auto report = [&](long change) {
        std::printf("recording of %ld samples (rms %.4f) is the plug-in's output for %ld samples of silence and "
                    "the input, in blocks of %d, from sample %ld on",
                    length, rms, bestZ, block, bestK);
        if (change >= 0)
            std::printf(", with %s from block %ld on", morvox::kBuiltInPrograms[newProgram].name, change);
        std::printf(": bit for bit\n");
    };
    if (newProgram < 0) {
        if (bestPrefix == length) {
            report(-1);
            return 0;
        }
        std::fprintf(stderr, "compare_recording: at best %ld of %ld samples match (silence %ld, start %ld)\n",
                     bestPrefix, length, bestZ, bestK);
        return 1;
    }
    // The change is at the start of a block no later than the first sample
    // that differs from the old program's output.
    const long differs = bestK + bestPrefix;
    for (long change = differs / block; change >= 0 && change >= differs / block - 64; --change) {
        const std::vector<float> y = render(bestZ, bestK + length, change);
        if (matchingPrefix(recording, y, bestK) == length) {
            report(change);
            return 0;
        }
    }
    std::fprintf(stderr,
                 "compare_recording: the recording follows %s for %ld samples, and no change to %s at a block "
                 "start gives the rest\n",
                 morvox::kBuiltInPrograms[program].name, bestPrefix, morvox::kBuiltInPrograms[newProgram].name);
    return 1;
}

// Component benchmarks: each DSP stage alone on the work one 512-sample
// host block (or one compressor frame) gives it. "host_samples" is how many
// host samples one call stands for, so the table can put every stage on the
// same per-host-sample scale.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "bench/bench_report.h"
#include "bench/bench_support.h"
#include "compressor/drc_engine.h"
#include "compressor/frame_ops.h"
#include "compressor/gain_law.h"
#include "fixedpoint/fft.h"
#include "resample/rate_converter.h"
#include "simd/isa.h"
#include "voice/voice_filter.h"

namespace morvox::bench {

namespace {

constexpr int kHostBlock = 512;
constexpr int kInternalBlock = 186;     // ceil(4 * 512 / 11)
constexpr int kFrameHostSamples = 440;  // 160 internal samples

/// Makes the kernels use the given level (an int of simd::Isa) while a
/// benchmark runs; the level the processor chose comes back afterwards.
class IsaScope {
public:
    explicit IsaScope(std::int64_t level) : saved_(simd::activeIsa()) { simd::forceIsa(static_cast<simd::Isa>(level)); }
    ~IsaScope() { simd::forceIsa(saved_); }
    IsaScope(const IsaScope&) = delete;
    IsaScope& operator=(const IsaScope&) = delete;

private:
    simd::Isa saved_;
};

/// The voice signal at Q15, as the ring holds it.
const std::vector<std::int16_t>& voiceQ15()
{
    static const std::vector<std::int16_t> samples = [] {
        std::vector<std::int16_t> q;
        for (float x : voiceSignal())
            q.push_back(static_cast<std::int16_t>(std::lround(x * 32767.0f)));
        return q;
    }();
    return samples;
}

/// One host block's worth of conversion: 512 samples down (arg 0) or the
/// 186 internal samples they become back up (arg 1).
void converter(benchmark::State& state)
{
    const bool up = state.range(0) != 0;
    const IsaScope isa(state.range(1));
    const int length = up ? kInternalBlock : kHostBlock;
    RateConverter converter;
    const std::vector<float>& input = voiceSignal();
    std::vector<float> out(4 * kInternalBlock);
    std::size_t position = 0;
    int count = 0;
    for (auto _ : state) {
        if (position + length > input.size())
            position = 0;
        if (up)
            converter.convertUp(input.data() + position, length, out.data(), &count);
        else
            converter.convertDown(input.data() + position, length, out.data(), &count);
        position += length;
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["host_samples"] = kHostBlock;
}

void voiceFilter(benchmark::State& state)
{
    VoiceFilter filter;
    filter.setType(static_cast<int>(state.range(0)));
    const std::vector<std::int16_t>& input = voiceQ15();
    std::vector<std::int16_t> block(kInternalBlock);
    std::size_t position = 0;
    for (auto _ : state) {
        if (position + kInternalBlock > input.size())
            position = 0;
        std::copy_n(input.begin() + static_cast<std::ptrdiff_t>(position), kInternalBlock, block.begin());
        filter.filterBlock(block.data(), kInternalBlock);
        position += kInternalBlock;
        benchmark::DoNotOptimize(block.data());
    }
    state.counters["host_samples"] = kHostBlock;
}

void compressorFrame(benchmark::State& state)
{
    const IsaScope isa(state.range(0));
    DrcEngine engine;
    const std::vector<std::int16_t>& input = voiceQ15();
    fixedpoint::Word16 frame[kFrameSamples];
    std::size_t position = 0;
    for (auto _ : state) {
        if (position + kFrameSamples > input.size())
            position = 0;
        std::copy_n(input.begin() + static_cast<std::ptrdiff_t>(position), kFrameSamples, frame);
        engine.processFrame(frame, 1);
        position += kFrameSamples;
        benchmark::DoNotOptimize(frame);
    }
    state.counters["host_samples"] = kFrameHostSamples;
}

/// A normalised analysis block as the engine hands it to the transform.
void fillBlock(fixedpoint::Word16* block, std::size_t position)
{
    const std::vector<std::int16_t>& input = voiceQ15();
    fixedpoint::Word16 history[kHistorySamples] = {};
    frameAnalysis(block, input.data() + position, history);
    blockNormalize(block, kHistorySamples + kFrameSamples, 1);
}

void fft(benchmark::State& state)
{
    const bool inverse = state.range(0) != 0;
    const IsaScope isa(state.range(1));
    fixedpoint::Word16 source[kBlockSamples];
    fixedpoint::Word16 data[kBlockSamples];
    fixedpoint::Word16 scratch[kBlockSamples];
    const fixedpoint::Kernels& kernels = fixedpoint::kernelsFor(simd::activeIsa(), simd::vnniActive());
    fillBlock(source, 44100);
    if (inverse)
        fixedpoint::realFftForward(source, scratch, kBlockSamples);
    for (auto _ : state) {
        std::copy_n(source, kBlockSamples, data);
        if (inverse)
            fixedpoint::realFftInverse(data, scratch, kBlockSamples, kernels);
        else
            fixedpoint::realFftForward(data, scratch, kBlockSamples, kernels);
        benchmark::DoNotOptimize(data);
    }
    state.counters["host_samples"] = kFrameHostSamples;
}

void gainLaw(benchmark::State& state)
{
    fixedpoint::Word32 energy = 1000;
    for (auto _ : state) {
        benchmark::DoNotOptimize(curveGain(energy, kBuiltInCurveA, kBuiltInCurveB, kCurveBOnly, kGainShiftQ12));
        energy = energy < (1 << 30) ? energy * 3 : 1000;  // walks every segment
    }
    state.counters["host_samples"] = kFrameHostSamples;
}

}  // namespace

void registerComponentBenchmarks()
{
    const auto add = [](const char* name, void (*function)(benchmark::State&)) {
        return benchmark::RegisterBenchmark(name, function)->UseRealTime()->MinTime(0.1)->Repetitions(3);
    };
    // Every level up to this processor's best, as the twins run them.
    const int best = static_cast<int>(simd::detectedIsa());
    for (int level = 0; level <= best; ++level) {
        const std::string isa = std::string("/") + simd::isaName(static_cast<simd::Isa>(level));
        add(("component/down_converter" + isa).c_str(), converter)->Args({0, level});
        add(("component/up_converter" + isa).c_str(), converter)->Args({1, level});
        add(("component/compressor_frame" + isa).c_str(), compressorFrame)->Arg(level);
        add(("component/fft_forward" + isa).c_str(), fft)->Args({0, level});
        add(("component/fft_inverse" + isa).c_str(), fft)->Args({1, level});
    }
    for (int type = 0; type <= 3; ++type)
        add(("component/voice_filter/type" + std::to_string(type)).c_str(), voiceFilter)->Arg(type);
    add("component/gain_law", gainLaw);
}

}  // namespace morvox::bench

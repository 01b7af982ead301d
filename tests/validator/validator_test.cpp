// What a plug-in validator does to an effect, through the built module:
// every program at every announced host rate and every awkward block size,
// with program changes, suspends and resumes between blocks, through both
// block calls, with separate and shared buffers. Every block is checked bit
// for bit against the stream model, every sample for being finite and
// normal, and the memory around every buffer for stray writes; every call
// is checked for allocations.
//
// The plug-in ignores the host's sample rate, so the model has none: one
// model run per script serves every rate, and matching it at every rate is
// the proof that nothing depends on the rate.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/figures.h"
#include "tests/support/plugin_fixture.h"
#include "tests/support/reference_chain.h"
#include "tests/support/signals.h"
#include "tests/validator/checked_instance.h"

namespace morvox::test {
namespace {

constexpr float kHostRates[] = {8000.0f, 22050.0f, 44100.0f, 48000.0f, 96000.0f, 192000.0f};
constexpr int kBlockSizes[] = {0, 1, 2, 3, 32, 64, 128, 256, 512, 1024, 2719, 2720, 4096, 8192, 65536};
constexpr int kBlockSizeCount = static_cast<int>(std::size(kBlockSizes));
constexpr int kScripts = 8;  // one per starting program: every program meets every block size
constexpr int kGuard = 64;   // samples checked on each side of every output buffer
constexpr int kSignalLength = 65536 + 4096;

/// A quiet NaN with a payload of its own: what the guard zones hold.
constexpr std::uint32_t kGuardBits = 0x7FC0DEADu;

enum class Action { SetProgram, Suspend, Resume, Announce, Audio };

/// One host action. Audio: `length` samples of the signals from `offset`.
struct Step {
    Action action;
    int value = 0;  // program (SetProgram); block size announced (Announce)
    int length = 0;
    int offset = 0;
    bool main = false;  // one of the fifteen checked block sizes, not a lead-in block
};

struct Script {
    std::vector<Step> steps;
    std::vector<std::vector<float>> expected;  // model output of each Audio step, in order
};

/// Script s runs the fifteen block sizes in a shuffled order, block i with
/// program (s + i) mod 8, so that the eight scripts together give every
/// program every block size. Before each block come a program change,
/// sometimes a suspend with or without a resume, sometimes the same program
/// selected twice, a re-announced rate and block size, and sometimes a short
/// lead-in block, so that a block starts sometimes right after a reset and
/// sometimes in the middle of a stream.
Script makeScript(int s, const std::vector<float>& signal)
{
    std::mt19937 random(static_cast<std::uint32_t>(1000 + s));
    std::vector<int> order(kBlockSizeCount);
    for (int i = 0; i < kBlockSizeCount; ++i)
        order[i] = i;
    std::shuffle(order.begin(), order.end(), random);
    const auto offsetFor = [&](int length) {
        return static_cast<int>(random() % static_cast<std::uint32_t>(kSignalLength - length + 1));
    };

    Script script;
    auto& steps = script.steps;
    for (int i = 0; i < kBlockSizeCount; ++i) {
        const int n = kBlockSizes[order[i]];
        const int program = (s + i) % 8;
        if (random() % 3 == 0) {
            steps.push_back({Action::Suspend});
            if (random() % 2)
                steps.push_back({Action::Resume});
        }
        steps.push_back({Action::SetProgram, program});
        if (random() % 4 == 0)
            steps.push_back({Action::SetProgram, program});
        steps.push_back({Action::Announce, n});
        if (random() % 2) {
            const int length = static_cast<int>(random() % 700);
            steps.push_back({Action::Audio, 0, length, offsetFor(length)});
        }
        if (random() % 4 == 0) {
            steps.push_back({Action::Suspend});
            if (random() % 2)
                steps.push_back({Action::Resume});
        }
        steps.push_back({Action::Audio, 0, n, offsetFor(n), true});
    }

    ReferenceChain model;
    for (const Step& step : steps) {
        if (step.action == Action::SetProgram)
            model.setProgram(step.value);
        else if (step.action == Action::Suspend)
            model.suspend();
        else if (step.action == Action::Audio)
            script.expected.push_back(model.process(signal.data() + step.offset, step.length));
    }
    return script;
}

/// The scripts and their model outputs, made once per test program.
struct Scripts {
    std::vector<float> signal;  // input channel 0
    std::vector<float> other;   // input channel 1 and what adding outputs start from
    std::vector<Script> scripts;

    Scripts()
    {
        // Voice-like, partly louder than full scale (the ring saturates).
        signal = voiceLike(kSignalLength, 44100.0, 1.2, 77);
        other = whiteNoise(kSignalLength, 0.5, 78);
        for (int s = 0; s < kScripts; ++s)
            scripts.push_back(makeScript(s, signal));
    }
};

const Scripts& allScripts()
{
    static const Scripts scripts;
    return scripts;
}

struct HostSetup {
    float rate;
    BlockCall call;
    bool inPlace;

    std::string describe() const
    {
        std::ostringstream text;
        text << (call == BlockCall::Replacing ? "processReplacing" : "process") << (inPlace ? " in place" : "")
             << " at " << rate << " Hz";
        return text.str();
    }
};

struct Tally {
    long cases = 0;       // checked block sizes: one program, size, rate, call and placement each
    long blockCalls = 0;  // every block call, lead-ins included
    long samples = 0;
};

std::vector<float> guarded(int n)
{
    std::vector<float> buffer(static_cast<std::size_t>(n + 2 * kGuard));
    for (float& v : buffer)
        std::memcpy(&v, &kGuardBits, sizeof v);
    return buffer;
}

/// Runs one Audio step and checks it; the message says what failed, empty
/// when nothing did.
std::string runBlock(const CheckedInstance& plugin, const HostSetup& setup, const Scripts& data, const Step& step,
                     const std::vector<float>& expected)
{
    const int n = step.length;
    const float* source[2] = {data.signal.data() + step.offset, data.other.data() + step.offset};

    // Outputs: guard zones around the block. What the block holds before the
    // call: the input itself in place, a prior signal for `process`, and
    // NaN for `processReplacing` out of place, so that a sample left
    // unwritten fails.
    std::vector<float> out[2] = {guarded(n), guarded(n)};
    std::vector<float> prior[2];
    for (int c = 0; c < 2; ++c) {
        float* body = out[c].data() + kGuard;
        if (setup.inPlace)
            std::copy(source[c], source[c] + n, body);
        else if (setup.call == BlockCall::Adding)
            std::copy(data.other.data() + c * 1000, data.other.data() + c * 1000 + n, body);
        else
            std::fill(body, body + n, std::nanf(""));
        prior[c].assign(body, body + n);
    }
    // Out of place, the inputs are heap blocks of exactly n samples, so that
    // AddressSanitizer sees any read past them.
    std::unique_ptr<float[]> input[2] = {std::make_unique<float[]>(n), std::make_unique<float[]>(n)};
    for (int c = 0; c < 2; ++c)
        std::copy(source[c], source[c] + n, input[c].get());

    float* inputs[2];
    float* outputs[2] = {out[0].data() + kGuard, out[1].data() + kGuard};
    for (int c = 0; c < 2; ++c)
        inputs[c] = setup.inPlace ? outputs[c] : input[c].get();
    plugin.block(setup.call, inputs, outputs, n);

    std::ostringstream failure;
    for (int c = 0; c < 2; ++c) {
        for (int g = 0; g < kGuard; ++g) {
            std::uint32_t before, after;
            std::memcpy(&before, &out[c][g], sizeof before);
            std::memcpy(&after, &out[c][kGuard + n + g], sizeof after);
            if (before != kGuardBits || after != kGuardBits) {
                failure << "output " << c << " written outside its block (guard sample " << g << ")";
                return failure.str();
            }
        }
        if (!setup.inPlace && !std::equal(source[c], source[c] + n, input[c].get(), sameBits)) {
            failure << "input " << c << " changed";
            return failure.str();
        }
        for (int i = 0; i < n; ++i) {
            const float y = outputs[c][i];
            const float want = setup.call == BlockCall::Adding ? prior[c][i] + expected[i] : expected[i];
            if (!std::isfinite(y) || std::fpclassify(y) == FP_SUBNORMAL) {
                failure << "output " << c << " sample " << i << " is " << y;
                return failure.str();
            }
            if (!sameBits(y, want)) {
                failure << "output " << c << " sample " << i << " is " << y << ", the model gives " << want;
                return failure.str();
            }
        }
    }
    return {};
}

/// Replays one script on a fresh instance; false after the first failure.
bool replay(const HostSetup& setup, const Scripts& data, int s, Tally& tally)
{
    AEffect* effect = pluginLibrary().instantiate();
    if (!effect) {
        ADD_FAILURE() << "no instance";
        return false;
    }
    CheckedInstance plugin(effect);
    plugin.dispatch(effOpen);
    plugin.dispatch(effSetSampleRate, 0, 0, nullptr, setup.rate);
    const Script& script = data.scripts[s];
    std::size_t audio = 0;
    for (std::size_t k = 0; k < script.steps.size(); ++k) {
        const Step& step = script.steps[k];
        switch (step.action) {
        case Action::SetProgram:
            plugin.setProgram(step.value);
            break;
        case Action::Suspend:
            plugin.suspend();
            break;
        case Action::Resume:
            plugin.resume();
            break;
        case Action::Announce:
            if (k % 2) {
                plugin.dispatch(effSetSampleRate, 0, 0, nullptr, setup.rate);
                plugin.dispatch(effSetBlockSize, 0, step.value);
            } else {
                plugin.dispatch(effSetBlockSizeAndSampleRate, 0, step.value, nullptr, setup.rate);
            }
            break;
        case Action::Audio: {
            const std::string failure = runBlock(plugin, setup, data, step, script.expected[audio++]);
            if (!failure.empty()) {
                ADD_FAILURE() << setup.describe() << ", script " << s << ", step " << k << ": block of " << step.length
                              << " with program " << plugin.dispatch(effGetProgram) << ": " << failure;
                return false;
            }
            ++tally.blockCalls;
            tally.samples += step.length;
            tally.cases += step.main ? 1 : 0;
            break;
        }
        }
    }
    EXPECT_EQ(plugin.close(), 1);
    return true;
}

class Validator : public ::testing::TestWithParam<float> { };

TEST_P(Validator, EveryProgramBlockSizeAndCallMatchesTheModel)
{
    ASSERT_TRUE(pluginLibrary().ok()) << pluginLibrary().error();
    const Scripts& data = allScripts();
    Tally tally;
    for (BlockCall call : {BlockCall::Replacing, BlockCall::Adding}) {
        for (bool inPlace : {false, true}) {
            const HostSetup setup{GetParam(), call, inPlace};
            for (int s = 0; s < kScripts; ++s)
                if (!replay(setup, data, s, tally))
                    return;
        }
    }
    EXPECT_EQ(tally.cases, 4L * kScripts * kBlockSizeCount);
    reportFigure("validator.cases", tally.cases);
    reportFigure("validator.block_calls", tally.blockCalls);
    reportFigure("validator.samples", tally.samples);
    CheckedInstance::reportFigures();
}

INSTANTIATE_TEST_SUITE_P(HostRates, Validator, ::testing::ValuesIn(kHostRates),
                         [](const ::testing::TestParamInfo<float>& rate) {
                             return std::to_string(static_cast<int>(rate.param)) + "Hz";
                         });

TEST(ValidatorDispatcher, EveryOpcodeWithAnyArgumentsIsSafeAndAllocatesNothing)
{
    // Every opcode a 2.x host may send and some it may not, with odd
    // indices, values and rates, and a 256-byte text buffer that holds no
    // terminator: a program name longer than the field, a text the
    // plug-in must not read past. Then the instance must still work.
    ASSERT_TRUE(pluginLibrary().ok()) << pluginLibrary().error();
    CheckedInstance plugin(pluginLibrary().instantiate());
    ASSERT_NE(plugin.effect(), nullptr);
    const std::int32_t indices[] = {0, 1, -1, 7, 8, 1 << 30};
    const std::intptr_t values[] = {0, 1, -1, 7, 8, 255, 256, INTPTR_MAX};
    const float opts[] = {0.0f, 44100.0f, -1.0f, std::nanf(""), INFINITY};
    auto text = std::make_unique<char[]>(256);
    long calls = 0;
    for (std::int32_t opcode = -2; opcode <= effGetNumMidiOutputChannels + 2; ++opcode) {
        if (opcode == effClose || opcode == effOpen)
            continue;
        for (std::int32_t index : indices)
            for (std::intptr_t value : values)
                for (float opt : opts) {
                    std::memset(text.get(), 'x', 256);
                    plugin.dispatch(opcode, index, value, text.get(), opt);
                    ++calls;
                }
    }
    for (std::int32_t index : indices) {
        plugin.setParameter(index, 0.5f);
        plugin.setParameter(index, std::nanf(""));
        EXPECT_EQ(plugin.getParameter(index), 1.0f);
        calls += 3;
    }

    // Still a working effect: a program from 0 to 7, a name of at most 23
    // characters, and, since no dispatcher call touches the converters or
    // the compressor, exactly a fresh model's audio once a program is chosen.
    const auto program = plugin.dispatch(effGetProgram);
    EXPECT_GE(program, 0);
    EXPECT_LT(program, 8);
    char name[256];
    std::memset(name, 'y', sizeof name);
    plugin.dispatch(effGetProgramName, 0, 0, name);
    EXPECT_LE(std::strlen(name), 23u);
    plugin.setProgram(5);
    ReferenceChain model;
    model.setProgram(5);
    const auto input = voiceLike(5000, 44100.0, 0.8, 5);
    const auto expected = model.process(input.data(), 5000);
    std::vector<float> out0(5000), out1(5000);
    float* inputs[2] = {const_cast<float*>(input.data()), const_cast<float*>(input.data())};
    float* outputs[2] = {out0.data(), out1.data()};
    plugin.block(BlockCall::Replacing, inputs, outputs, 5000);
    for (int i = 0; i < 5000; ++i) {
        ASSERT_TRUE(sameBits(out0[i], expected[i])) << i;
        ASSERT_TRUE(sameBits(out1[i], expected[i])) << i;
    }
    EXPECT_GT(peak(out0.data(), 5000), 0.05);
    EXPECT_EQ(plugin.close(), 1);
    reportFigure("validator.dispatcher_calls", calls);
    CheckedInstance::reportFigures();
}

}  // namespace
}  // namespace morvox::test

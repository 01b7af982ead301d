// The LV2 bundle, loaded from the build tree by a lilv host and checked
// against the VST 2 module: the same engine must give the same bits, the
// program port and the presets must select the programs, and the latency
// port must report the delay an impulse shows.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <lv2/core/lv2.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "engine/programs.h"
#include "tests/lv2/lv2_host.h"
#include "tests/support/allocation_hooks.h"
#include "tests/support/plugin_fixture.h"
#include "tests/support/signals.h"

namespace morvox::test {
namespace {

constexpr double kRate = 48000.0;

Lv2World& world()
{
    static Lv2World loaded;
    return loaded;
}

/// What a host does between two blocks, applied to both plug-ins alike.
struct Step {
    enum Kind { Block, Program, Deactivate } kind;
    int value;  // samples, or the program
};

/// Plays `steps` on a VST 2 instance and an LV2 instance from the same
/// input and checks that the LV2 output is the VST 2 module's first output
/// channel bit for bit. LV2 program changes go through the port (a value
/// the port held already changes nothing, so the script changes only to
/// other programs); from a deactivate and activate on, the LV2 output is
/// that of a new VST 2 instance with the program the port holds.
void expectSameAsVst2(const std::vector<Step>& steps, const std::vector<float>& input)
{
    auto vst2 = openInstance();
    ASSERT_NE(vst2, nullptr);
    Lv2Instance lv2(world(), kRate);
    ASSERT_TRUE(lv2.ok());
    std::vector<float> expected(input.size()), right(input.size()), got(input.size());
    std::size_t done = 0;
    int program = 0;
    for (std::size_t s = 0; s < steps.size(); ++s) {
        const Step& step = steps[s];
        if (step.kind == Step::Program) {
            ASSERT_NE(step.value, program) << "the script changes to other programs only";
            program = step.value;
            vst2->setProgram(program);
            lv2.setProgramPort(static_cast<float>(program));
            continue;
        }
        if (step.kind == Step::Deactivate) {
            vst2 = openInstance();
            if (program != 0)
                vst2->setProgram(program);
            lv2.deactivate();
            lv2.activate();
            continue;
        }
        const int n = step.value;
        ASSERT_LE(done + static_cast<std::size_t>(n), input.size());
        vst2->processReplacing(input.data() + done, expected.data() + done, right.data() + done, n);
        lv2.run(input.data() + done, got.data() + done, n);
        for (int i = 0; i < n; ++i)
            ASSERT_TRUE(sameBits(got[done + i], expected[done + i]))
                << "step " << s << " (block of " << n << ", program " << program << "), sample " << done + i << ": "
                << got[done + i] << " vs " << expected[done + i];
        done += static_cast<std::size_t>(n);
    }
}

TEST(Lv2, EveryProgramGivesTheVst2ModulesBits)
{
    ASSERT_NE(world().plugin(), nullptr) << "bundle not found at " << MORVOX_LV2_BUNDLE;
    std::mt19937 random(3);
    const auto input = voiceLike(400000, kRate, 0.6, 21);
    for (int program = 0; program < kProgramCount; ++program) {
        SCOPED_TRACE(kBuiltInPrograms[program].name);
        std::vector<Step> steps;
        if (program != 0)
            steps.push_back({Step::Program, program});
        for (int n : {0, 1, 2, 3, 64, 512, 4096})
            steps.push_back({Step::Block, n});
        // Random blocks, with program changes and deactivations between
        // some of them, returning to the program under test.
        int current = program;
        for (int round = 0; round < 40; ++round) {
            const auto action = random() % 10;
            if (action == 0) {
                const int other = static_cast<int>((static_cast<unsigned long>(current) + 1 + random() % 7) % 8);
                steps.push_back({Step::Program, other});
                current = other;
            } else if (action == 1) {
                steps.push_back({Step::Deactivate, 0});
            } else if (action == 2 && current != program) {
                steps.push_back({Step::Program, program});
                current = program;
            }
            steps.push_back({Step::Block, static_cast<int>(random() % 3 == 0 ? random() % 16 : random() % 3000)});
        }
        expectSameAsVst2(steps, input);
        if (HasFatalFailure())
            return;
    }
}

TEST(Lv2, DeactivateAndActivatePlayAsANewInstance)
{
    // LV2: after deactivate and activate the plug-in "MUST reset all state
    // information dependent on the history of the plugin instance". Loud
    // speech through Vexor_DRC first, so that every stage has moved far
    // from where it started; from the activation on, the output is a new
    // instance's with the same port value, bit for bit.
    const auto loud = voiceLike(60000, kRate, 0.9, 3);
    const auto after = voiceLike(20000, kRate, 0.7, 11);
    Lv2Instance used(world(), kRate), fresh(world(), kRate);
    ASSERT_TRUE(used.ok() && fresh.ok());
    std::vector<float> scratch(loud.size()), got(after.size()), expected(after.size());
    used.setProgramPort(5.0f);
    used.run(loud.data(), scratch.data(), 33001);
    used.run(loud.data() + 33001, scratch.data() + 33001, 26999);
    used.deactivate();
    used.activate();
    fresh.setProgramPort(5.0f);
    for (int at = 0; at < 20000; at += 2500) {
        used.run(after.data() + at, got.data() + at, 2500);
        fresh.run(after.data() + at, expected.data() + at, 2500);
    }
    for (std::size_t i = 0; i < after.size(); ++i)
        ASSERT_TRUE(sameBits(got[i], expected[i])) << "sample " << i;
}

TEST(Lv2, ProgramPortValuesThatAreNoIndex)
{
    // From program 1, the port takes each value below; the output must be
    // that of the program it maps to: the nearest index, halves up, clamped
    // to 0..7; NaN and infinities keep program 1.
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float value;
        int program;
    };
    const Case cases[] = {{5.0f, 5}, {4.6f, 5},  {4.4f, 4},   {2.5f, 3}, {6.9999f, 7},       {-1.0f, 0}, {-0.4f, 0},
                          {9.0f, 7}, {1e30f, 7}, {-1e30f, 0}, {1.4f, 1}, {std::nanf(""), 1}, {inf, 1},   {-inf, 1}};
    const auto input = voiceLike(12000, kRate, 0.5, 4);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "port value " << c.value);
        auto vst2 = openInstance();
        Lv2Instance lv2(world(), kRate);
        ASSERT_TRUE(lv2.ok());
        vst2->setProgram(1);
        lv2.setProgramPort(1.0f);
        std::vector<float> expected(input.size()), right(input.size()), got(input.size());
        vst2->processReplacing(input.data(), expected.data(), right.data(), 4000);
        lv2.run(input.data(), got.data(), 4000);
        if (c.program != 1)
            vst2->setProgram(c.program);
        lv2.setProgramPort(c.value);
        vst2->processReplacing(input.data() + 4000, expected.data() + 4000, right.data() + 4000, 8000);
        lv2.run(input.data() + 4000, got.data() + 4000, 8000);
        for (std::size_t i = 0; i < input.size(); ++i)
            ASSERT_TRUE(sameBits(got[i], expected[i])) << "sample " << i;
        EXPECT_EQ(lv2.latencyPort(), static_cast<float>(kBuiltInPrograms[c.program].drc ? 541 : 475));
    }
}

TEST(Lv2, EachPresetSelectsItsProgram)
{
    const auto presets = world().presets();
    ASSERT_EQ(presets.size(), static_cast<std::size_t>(kProgramCount));
    std::vector<bool> seen(kProgramCount, false);
    for (const auto& preset : presets) {
        SCOPED_TRACE(preset.label);
        ASSERT_EQ(preset.values.size(), 1u);
        EXPECT_EQ(preset.values[0].first, "program");
        const float value = preset.values[0].second;
        const int program = static_cast<int>(value);
        ASSERT_EQ(static_cast<float>(program), value);
        ASSERT_GE(program, 0);
        ASSERT_LT(program, kProgramCount);
        EXPECT_EQ(preset.label, kBuiltInPrograms[program].name);
        EXPECT_FALSE(seen[program]);
        seen[program] = true;
        // Applied to a running instance, the preset's value gives the
        // program's output.
        if (program != 0)
            expectSameAsVst2({{Step::Block, 700}, {Step::Program, program}, {Step::Block, 5000}},
                             voiceLike(5700, kRate, 0.5, 9));
    }
}

/// Host samples from an impulse at `position` to the output's peak.
int lv2ImpulseDelay(int program, int block, int position, float* latency)
{
    Lv2Instance lv2(world(), kRate);
    lv2.setProgramPort(static_cast<float>(program));
    const int length = position + 4096;
    std::vector<float> in(static_cast<std::size_t>(length)), out(in.size());
    in[static_cast<std::size_t>(position)] = 0.5f;
    for (int done = 0; done < length; done += block)
        lv2.run(in.data() + done, out.data() + done, std::min(block, length - done));
    *latency = lv2.latencyPort();
    int peakAt = 0;
    for (int i = 1; i < length; ++i)
        if (std::fabs(out[i]) > std::fabs(out[peakAt]))
            peakAt = i;
    return peakAt - position;
}

TEST(Lv2, LatencyPortReportsTheDelayAnImpulseShows)
{
    for (int program = 0; program < kProgramCount; ++program) {
        SCOPED_TRACE(kBuiltInPrograms[program].name);
        Lv2Instance first(world(), kRate);
        first.setProgramPort(static_cast<float>(program));
        first.run(nullptr, nullptr, 0);  // hosts may run 0 samples to learn the latency
        const int reported = kBuiltInPrograms[program].drc ? 541 : 475;
        EXPECT_EQ(first.latencyPort(), static_cast<float>(reported));
        // The voices shift a voice further, by an amount that depends on
        // the material; the delay is measured on the programs without one.
        if (kBuiltInPrograms[program].filterType != 0)
            continue;
        for (int block : {64, 512}) {
            for (int phase = 0; phase < 11; ++phase) {
                float latency = 0.0f;
                const int delay = lv2ImpulseDelay(program, block, 22050 + phase, &latency);
                EXPECT_EQ(latency, static_cast<float>(reported));
                EXPECT_LE(std::abs(delay - reported), 1) << "block " << block << ", phase " << phase;
            }
        }
    }
}

TEST(Lv2, RunAllocatesNothing)
{
    if (!allocationHooksActive())
        GTEST_SKIP() << "the sanitizer owns the allocator";
    Lv2Instance lv2(world(), kRate);
    const auto input = voiceLike(20000, kRate, 0.5, 5);
    std::vector<float> out(input.size());
    const AllocationCounter counter;
    std::size_t done = 0;
    for (int round = 0; round < 24; ++round) {
        lv2.setProgramPort(static_cast<float>(round % kProgramCount));
        const int n = (round * 397) % 1500;
        lv2.run(input.data() + done, out.data() + done, n);
        done += static_cast<std::size_t>(n);
        if (round % 5 == 4) {
            lv2.deactivate();
            lv2.activate();
        }
    }
    EXPECT_EQ(counter.calls(), 0);
}

TEST(Lv2, InstantiateWithoutMemoryAnswersNullAndLeaksNothing)
{
    if (!allocationHooksActive())
        GTEST_SKIP() << "the sanitizer owns the allocator";
    const std::string binary = std::string(MORVOX_LV2_BUNDLE) + "/morvox.so";
    void* library = dlopen(binary.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    using Entry = const LV2_Descriptor* (*)(uint32_t);
    const auto entry = reinterpret_cast<Entry>(dlsym(library, "lv2_descriptor"));
    ASSERT_NE(entry, nullptr);
    const LV2_Descriptor* descriptor = entry(0);
    ASSERT_NE(descriptor, nullptr);
    EXPECT_EQ(entry(1), nullptr);
    EXPECT_STREQ(descriptor->URI, kLv2Uri);

    const LV2_Feature* noFeatures[] = {nullptr};
    {
        const AllocationCounter counter;
        failThreadAllocationAfter(0);
        LV2_Handle handle = descriptor->instantiate(descriptor, kRate, MORVOX_LV2_BUNDLE, noFeatures);
        failThreadAllocationAfter(-1);
        EXPECT_EQ(handle, nullptr);
        EXPECT_EQ(counter.liveBlocks(), 0);
    }
    // And with memory, an instance that cleans up after itself.
    const AllocationCounter counter;
    LV2_Handle handle = descriptor->instantiate(descriptor, kRate, MORVOX_LV2_BUNDLE, noFeatures);
    ASSERT_NE(handle, nullptr);
    descriptor->cleanup(handle);
    EXPECT_EQ(counter.liveBlocks(), 0);
    dlclose(library);
}

}  // namespace
}  // namespace morvox::test

// Instances come and go the way hosts make them: hundreds in a scan or a big
// session, closed while suspended or while running, suspended twice, never
// resumed. In the AddressSanitizer build LeakSanitizer checks at exit that
// every instance gave back everything; in the plain build the allocator
// hooks check it on the spot.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "tests/support/allocation_hooks.h"
#include "tests/support/figures.h"
#include "tests/support/plugin_fixture.h"
#include "tests/support/reference_chain.h"
#include "tests/support/signals.h"
#include "tests/validator/checked_instance.h"

namespace morvox::test {
namespace {

constexpr int kInstances = 200;

void drive(const CheckedInstance& plugin, int program, const std::vector<float>& input, std::vector<float>& out0,
           std::vector<float>& out1)
{
    float* inputs[2] = {const_cast<float*>(input.data()), const_cast<float*>(input.data())};
    float* outputs[2] = {out0.data(), out1.data()};
    plugin.dispatch(effSetSampleRate, 0, 0, nullptr, 48000.0f);
    plugin.dispatch(effSetBlockSize, 0, static_cast<std::intptr_t>(input.size()));
    plugin.resume();
    plugin.setProgram(program);
    plugin.block(BlockCall::Replacing, inputs, outputs, static_cast<std::int32_t>(input.size()));
    plugin.block(BlockCall::Adding, inputs, outputs, static_cast<std::int32_t>(input.size()));
    plugin.suspend();
}

TEST(Lifecycle, TwoHundredInstancesOpenWorkAndCloseWithoutLeaving)
{
    ASSERT_TRUE(pluginLibrary().ok()) << pluginLibrary().error();
    // 1000 samples: enough for the compressing programs to cut frames.
    const auto input = voiceLike(1000, 48000.0, 0.7, 61);
    std::vector<float> out0(input.size()), out1(input.size());
    const AllocationCounter allocations;

    // One after the other, as a host scanning its plug-ins does.
    for (int i = 0; i < kInstances; ++i) {
        CheckedInstance plugin(pluginLibrary().instantiate());
        ASSERT_NE(plugin.effect(), nullptr) << i;
        plugin.dispatch(effOpen);
        drive(plugin, i % 8, input, out0, out1);
        ASSERT_EQ(plugin.close(), 1) << i;
    }

    // All at once, closed in an order unrelated to the opening.
    {
        std::vector<std::unique_ptr<CheckedInstance>> open;
        for (int i = 0; i < kInstances; ++i) {
            open.push_back(std::make_unique<CheckedInstance>(pluginLibrary().instantiate()));
            ASSERT_NE(open.back()->effect(), nullptr) << i;
            open.back()->dispatch(effOpen);
        }
        for (int i = 0; i < kInstances; ++i)
            drive(*open[static_cast<std::size_t>((i * 7) % kInstances)], i % 8, input, out0, out1);
        for (int i = 0; i < kInstances; ++i)
            EXPECT_EQ(open[static_cast<std::size_t>((i * 13 + 5) % kInstances)]->close(), 1);
    }
    if (allocationHooksActive()) {
        EXPECT_EQ(allocations.liveBlocks(), 0);
    }
    reportFigure("lifecycle.instances", 2 * kInstances);
    CheckedInstance::reportFigures();
}

TEST(Lifecycle, CloseAnswersOneInEveryState)
{
    ASSERT_TRUE(pluginLibrary().ok()) << pluginLibrary().error();
    const auto input = voiceLike(3000, 44100.0, 0.7, 62);
    std::vector<float> out0(input.size()), out1(input.size());
    float* inputs[2] = {const_cast<float*>(input.data()), const_cast<float*>(input.data())};
    float* outputs[2] = {out0.data(), out1.data()};

    CheckedInstance untouched(pluginLibrary().instantiate());
    EXPECT_EQ(untouched.close(), 1);

    CheckedInstance suspended(pluginLibrary().instantiate());
    suspended.resume();
    suspended.block(BlockCall::Replacing, inputs, outputs, 3000);
    suspended.suspend();
    EXPECT_EQ(suspended.close(), 1);

    CheckedInstance running(pluginLibrary().instantiate());
    running.setProgram(7);
    running.resume();
    running.block(BlockCall::Replacing, inputs, outputs, 3000);
    running.setProgram(2);  // a request still pending when the host closes
    EXPECT_EQ(running.close(), 1);

    CheckedInstance neverResumed(pluginLibrary().instantiate());
    neverResumed.block(BlockCall::Adding, inputs, outputs, 3000);
    EXPECT_EQ(neverResumed.close(), 1);
}

TEST(Lifecycle, SuspendTwiceIsSuspendOnceAndResumeIsOptional)
{
    // Some hosts send effMainsChanged 0 twice in a row, some never send 1,
    // some send it twice. None of that may change the audio: suspend resets
    // the ring however often it comes, and resume does nothing.
    ASSERT_TRUE(pluginLibrary().ok()) << pluginLibrary().error();
    const auto input = voiceLike(24000, 44100.0, 0.7, 63);
    struct Host {
        const char* name;
        int suspends;
        int resumes;
    };
    const Host hosts[] = {{"suspend once, resume", 1, 1},
                          {"suspend twice, resume", 2, 1},
                          {"suspend twice, never resume", 2, 0},
                          {"suspend once, resume twice", 1, 2}};
    for (int program : {0, 5}) {
        ReferenceChain model;
        model.setProgram(program);
        const auto first = model.process(input.data(), 12000);
        model.suspend();
        const auto second = model.process(input.data() + 12000, 12000);
        for (const Host& host : hosts) {
            CheckedInstance plugin(pluginLibrary().instantiate());
            plugin.setProgram(program);
            std::vector<float> out0(24000), out1(24000);
            float* inputs[2] = {const_cast<float*>(input.data()), const_cast<float*>(input.data())};
            float* outputs[2] = {out0.data(), out1.data()};
            plugin.block(BlockCall::Replacing, inputs, outputs, 12000);  // no resume before the first block
            for (int i = 0; i < host.suspends; ++i)
                plugin.suspend();
            for (int i = 0; i < host.resumes; ++i)
                plugin.resume();
            inputs[0] += 12000;
            inputs[1] += 12000;
            outputs[0] += 12000;
            outputs[1] += 12000;
            plugin.block(BlockCall::Replacing, inputs, outputs, 12000);
            for (int i = 0; i < 12000; ++i) {
                ASSERT_TRUE(sameBits(out0[i], first[i])) << host.name << ", program " << program << ": " << i;
                ASSERT_TRUE(sameBits(out0[12000 + i], second[i]))
                    << host.name << ", program " << program << ": " << 12000 + i;
            }
        }
    }
}

}  // namespace
}  // namespace morvox::test

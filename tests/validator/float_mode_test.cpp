// The floating-point mode around block calls: inside, flush-to-zero and
// denormals-are-zero, round to nearest, exceptions masked; outside, the
// host's mode exactly as it was, whatever it was. Hosts differ here (some
// run their audio thread with flush-to-zero on, a few with other rounding or
// with exceptions unmasked for debugging), and the output must not.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/block_float_mode.h"
#include "tests/support/plugin_fixture.h"
#include "tests/support/reference_chain.h"
#include "tests/support/signals.h"

namespace morvox::test {
namespace {

#if MORVOX_HAS_MXCSR

constexpr unsigned kDefaultMode = 0x1F80;  // what a process starts with: all masked, nearest

struct HostMode {
    const char* name;
    unsigned mxcsr;
};

// Rounding bits 13..14: 01 down, 10 up, 11 toward zero. Exception masks are
// bits 7..12 (invalid, denormal, divide by zero, overflow, underflow,
// precision); status flags bits 0..5.
const HostMode kHostModes[] = {
    {"default", kDefaultMode},
    {"flush to zero", kDefaultMode | kMxcsrFlushToZero},
    {"denormals are zero", kDefaultMode | kMxcsrDenormalsAreZero},
    {"both", kDefaultMode | kMxcsrFlushToZero | kMxcsrDenormalsAreZero},
    {"round down", kDefaultMode | 0x2000},
    {"round up", kDefaultMode | 0x4000},
    {"round toward zero", kDefaultMode | 0x6000},
    {"status flags already set", kDefaultMode | 0x3F},
    {"invalid, divide by zero and overflow unmasked", kDefaultMode & ~0x0680u},
};

TEST(BlockFloatMode, SetsTheBlockModeAndRestoresTheCallersWhole)
{
    for (const HostMode& host : kHostModes) {
        _mm_setcsr(host.mxcsr);
        unsigned inside = 0;
        {
            const BlockFloatMode mode;
            inside = _mm_getcsr();
        }
        const unsigned after = _mm_getcsr();
        _mm_setcsr(kDefaultMode);
        EXPECT_EQ(inside & ~0x3Fu, kBlockMxcsr) << host.name;
        EXPECT_NE(inside & kMxcsrFlushToZero, 0u) << host.name;
        EXPECT_EQ(inside & kMxcsrRoundingMask, 0u) << host.name;
        EXPECT_EQ(after, host.mxcsr) << host.name;
    }
}

TEST(BlockFloatMode, InsideTheGuardTinyResultsFlushToZero)
{
    volatile float tiny = std::numeric_limits<float>::min();  // smallest normal
    volatile float half = 0.5f;
    float flushed, kept;
    {
        const BlockFloatMode mode;
        flushed = tiny * half;
    }
    kept = tiny * half;
    EXPECT_EQ(flushed, 0.0f);
    EXPECT_EQ(std::fpclassify(kept), FP_SUBNORMAL);
}

/// Runs a fixed session (program changes, NaN and infinite samples, both
/// block calls) under the given host mode; every call must hand the mode
/// back unchanged. Returns the outputs of both calls, one after the other.
std::vector<float> session(unsigned hostMode, int& callsChecked)
{
    auto plugin = openInstance();
    if (!plugin) {
        ADD_FAILURE() << "no instance";
        return {};
    }
    auto input = voiceLike(12000, 44100.0, 0.9, 31);
    input[3000] = std::numeric_limits<float>::quiet_NaN();
    input[3001] = std::numeric_limits<float>::infinity();
    input[3002] = -std::numeric_limits<float>::infinity();
    input[3003] = 1e30f;
    input[3004] = std::numeric_limits<float>::denorm_min();
    std::vector<float> result(2 * input.size()), other(input.size());
    float* inputs[2] = {input.data(), input.data()};
    int done = 0;
    for (int round = 0; round < 24; ++round) {
        const int n = 1000;
        const int program = round % 8;
        const bool adding = round % 2 != 0;
        const int start = (round * 1000) % 12000;
        float* outputs[2] = {result.data() + done, other.data() + start};
        AEffect* e = plugin->effect();
        inputs[0] = input.data() + start;
        inputs[1] = input.data() + start;

        _mm_setcsr(hostMode);
        e->dispatcher(e, effSetProgram, 0, program, nullptr, 0.0f);
        const unsigned afterDispatch = _mm_getcsr();
        _mm_setcsr(hostMode);
        if (adding)
            e->process(e, inputs, outputs, n);
        else
            e->processReplacing(e, inputs, outputs, n);
        const unsigned afterBlock = _mm_getcsr();
        _mm_setcsr(kDefaultMode);

        EXPECT_EQ(afterDispatch, hostMode) << "effSetProgram, round " << round;
        EXPECT_EQ(afterBlock, hostMode) << (adding ? "process" : "processReplacing") << ", round " << round;
        callsChecked += 2;
        done += n;
    }
    return result;
}

TEST(BlockFloatMode, TheHostsModeSurvivesEveryCallAndChangesNoOutput)
{
    ASSERT_TRUE(pluginLibrary().ok()) << pluginLibrary().error();
    int calls = 0;
    const auto reference = session(kDefaultMode, calls);
    ASSERT_FALSE(reference.empty());
    for (float y : reference)
        ASSERT_TRUE(std::isfinite(y));
    for (const HostMode& host : kHostModes) {
        const auto output = session(host.mxcsr, calls);
        ASSERT_EQ(output.size(), reference.size()) << host.name;
        for (std::size_t i = 0; i < output.size(); ++i)
            ASSERT_TRUE(sameBits(output[i], reference[i])) << host.name << ": sample " << i;
    }
}

TEST(BlockFloatMode, NormalSignalsStayBitExactWithTheModelThatRunsWithoutFlushing)
{
    // The model computes in the default mode, so it keeps every denormal;
    // the plug-in flushes them. A voice that stops and lets the voice
    // filters ring down into the denormal range, then starts again, shows
    // that flushing never reaches the output.
    ASSERT_TRUE(pluginLibrary().ok()) << pluginLibrary().error();
    auto input = voiceLike(120000, 44100.0, 0.7, 41);
    std::fill(input.begin() + 20000, input.begin() + 100000, 0.0f);
    for (int program = 0; program < 8; ++program) {
        auto plugin = openInstance();
        ASSERT_NE(plugin, nullptr);
        plugin->setProgram(program);
        ReferenceChain model;
        model.setProgram(program);
        std::vector<float> out0(4000), out1(4000);
        for (int done = 0; done < 120000; done += 4000) {
            plugin->processReplacing(input.data() + done, out0.data(), out1.data(), 4000);
            const auto expected = model.process(input.data() + done, 4000);
            for (int i = 0; i < 4000; ++i)
                ASSERT_TRUE(sameBits(out0[i], expected[i])) << "program " << program << " sample " << done + i;
        }
    }
}

#else

TEST(BlockFloatMode, OnlyX86HasAModeToSet)
{
    GTEST_SKIP() << "no MXCSR on this processor";
}

#endif

}  // namespace
}  // namespace morvox::test

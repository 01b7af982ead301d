// The floating-point mode around block calls: inside, flush-to-zero (on x86
// with denormals-are-zero), round to nearest, exceptions masked or their
// traps off; outside, the host's mode exactly as it was, whatever it was
// (x86: MXCSR; 64-bit ARM: FPCR and FPSR). Hosts differ here (some
// run their audio thread with flush-to-zero on, a few with other rounding or
// with exceptions unmasked for debugging), and the output must not.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <ostream>
#include <vector>

#include "engine/block_float_mode.h"
#include "tests/support/plugin_fixture.h"
#include "tests/support/reference_chain.h"
#include "tests/support/signals.h"

namespace morvox::test {
namespace {

#if MORVOX_HAS_MXCSR || MORVOX_HAS_FPCR

#if MORVOX_HAS_MXCSR

/// The host's floating-point mode: MXCSR, control and status in one word.
struct Mode {
    unsigned mxcsr;
    friend bool operator==(const Mode&, const Mode&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Mode& m)
    {
        return out << "mxcsr 0x" << std::hex << m.mxcsr;
    }
};

Mode readMode()
{
    return {_mm_getcsr()};
}
void writeMode(Mode m)
{
    _mm_setcsr(m.mxcsr);
}

constexpr Mode kDefaultMode{0x1F80};  // what a process starts with: all masked, nearest

struct HostMode {
    const char* name;
    Mode mode;
};

// Rounding bits 13..14: 01 down, 10 up, 11 toward zero. Exception masks are
// bits 7..12 (invalid, denormal, divide by zero, overflow, underflow,
// precision); status flags bits 0..5.
const HostMode kHostModes[] = {
    {"default", kDefaultMode},
    {"flush to zero", {kDefaultMode.mxcsr | kMxcsrFlushToZero}},
    {"denormals are zero", {kDefaultMode.mxcsr | kMxcsrDenormalsAreZero}},
    {"both", {kDefaultMode.mxcsr | kMxcsrFlushToZero | kMxcsrDenormalsAreZero}},
    {"round down", {kDefaultMode.mxcsr | 0x2000}},
    {"round up", {kDefaultMode.mxcsr | 0x4000}},
    {"round toward zero", {kDefaultMode.mxcsr | 0x6000}},
    {"status flags already set", {kDefaultMode.mxcsr | 0x3F}},
    {"invalid, divide by zero and overflow unmasked", {kDefaultMode.mxcsr & ~0x0680u}},
};

void expectBlockMode(Mode inside, const char* host)
{
    EXPECT_EQ(inside.mxcsr & ~0x3Fu, kBlockMxcsr) << host;
    EXPECT_NE(inside.mxcsr & kMxcsrFlushToZero, 0u) << host;
    EXPECT_EQ(inside.mxcsr & kMxcsrRoundingMask, 0u) << host;
}

#else

/// The host's floating-point mode: FPCR (control) and FPSR (status).
struct Mode {
    std::uint64_t fpcr;
    std::uint64_t fpsr;
    friend bool operator==(const Mode&, const Mode&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Mode& m)
    {
        return out << "fpcr 0x" << std::hex << m.fpcr << ", fpsr 0x" << m.fpsr;
    }
};

Mode readMode()
{
    return {readFpcr(), readFpsr()};
}
void writeMode(Mode m)
{
    writeFpcr(m.fpcr);
    writeFpsr(m.fpsr);
}

constexpr Mode kDefaultMode{0, 0};  // what a process starts with: nearest, no traps, no flags

struct HostMode {
    const char* name;
    Mode mode;
};

// FPCR: RMode bits 22..23 (01 up, 10 down, 11 toward zero), FZ bit 24, DN
// (default NaN) bit 25, trap enables bits 8..12 and 15 (read as zero where
// the processor cannot trap). FPSR: cumulative flags bits 0..4 and 7.
const HostMode kHostModes[] = {
    {"default", kDefaultMode},
    {"flush to zero", {kFpcrFlushToZero, 0}},
    {"round up", {std::uint64_t{1} << 22, 0}},
    {"round down", {std::uint64_t{2} << 22, 0}},
    {"round toward zero", {std::uint64_t{3} << 22, 0}},
    {"default NaN", {std::uint64_t{1} << 25, 0}},
    {"flush to zero, toward zero, default NaN", {kFpcrFlushToZero | kFpcrRoundingMask | (std::uint64_t{1} << 25), 0}},
    {"status flags already set", {0, 0x9F}},
    {"invalid, divide by zero and overflow traps enabled", {0x0700, 0}},
};

void expectBlockMode(Mode inside, const char* host)
{
    EXPECT_EQ(inside.fpcr, kBlockFpcr) << host;
    EXPECT_EQ(inside.fpcr & kFpcrTrapEnables, 0u) << host;
    EXPECT_EQ(inside.fpcr & kFpcrRoundingMask, 0u) << host;
}

#endif

/// The mode a host has after asking for `mode`: bits the processor does not
/// implement read back as zero.
Mode established(Mode mode)
{
    const Mode before = readMode();
    writeMode(mode);
    const Mode result = readMode();
    writeMode(before);
    return result;
}

TEST(BlockFloatMode, SetsTheBlockModeAndRestoresTheCallersWhole)
{
    for (const HostMode& host : kHostModes) {
        const Mode expected = established(host.mode);
        writeMode(host.mode);
        Mode inside{};
        {
            const BlockFloatMode mode;
            inside = readMode();
        }
        const Mode after = readMode();
        writeMode(kDefaultMode);
        expectBlockMode(inside, host.name);
        EXPECT_EQ(after, expected) << host.name;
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
std::vector<float> session(Mode hostMode, int& callsChecked)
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
    const Mode expected = established(hostMode);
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

        writeMode(hostMode);
        e->dispatcher(e, effSetProgram, 0, program, nullptr, 0.0f);
        const Mode afterDispatch = readMode();
        writeMode(hostMode);
        if (adding)
            e->process(e, inputs, outputs, n);
        else
            e->processReplacing(e, inputs, outputs, n);
        const Mode afterBlock = readMode();
        writeMode(kDefaultMode);

        EXPECT_EQ(afterDispatch, expected) << "effSetProgram, round " << round;
        EXPECT_EQ(afterBlock, expected) << (adding ? "process" : "processReplacing") << ", round " << round;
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
        const auto output = session(host.mode, calls);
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

TEST(BlockFloatMode, OnlyX86And64BitArmHaveAModeToSet)
{
    GTEST_SKIP() << "no floating-point mode register on this processor";
}

#endif

}  // namespace
}  // namespace morvox::test

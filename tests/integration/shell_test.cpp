// What a host sees of the plug-in at load time and through the dispatcher:
// the entry points, the descriptor, the programs and the parameter stubs.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/support/allocation_hooks.h"
#include "tests/support/plugin_fixture.h"

namespace morvox::test {
namespace {

TEST(PluginEntry, BothEntryPointsAreExportedAndCreateInstances)
{
    auto& library = pluginLibrary();
    ASSERT_TRUE(library.ok()) << library.error();
    EXPECT_EQ(library.entryName(), "VSTPluginMain");
    // Each name is looked up as a raw symbol and called directly, so both are exercised whichever
    // one entryName() reports.
    for (const char* name : {"VSTPluginMain", "main"}) {
        auto entry = reinterpret_cast<AEffect* (*)(audioMasterCallback)>(library.symbol(name));
        ASSERT_NE(entry, nullptr) << name;
        AEffect* effect = entry(reinterpret_cast<audioMasterCallback>(&host::hostCallback));
        ASSERT_NE(effect, nullptr) << name;
        host::PluginInstance instance(effect);
        EXPECT_EQ(instance.close(), 1);
    }
}

TEST(PluginEntry, HostAnsweringVersionZeroGetsNothing)
{
    ASSERT_TRUE(pluginLibrary().ok());  // loading allocates; what follows must not
    AllocationCounter allocations;
    // The counter keeps running from earlier calls, so only the difference across this one
    // instantiation is compared.
    const long callsBefore = host::hostCallbackCount();
    EXPECT_EQ(pluginLibrary().instantiate(0), nullptr);
    // Exactly one call: the entry point asks for the version, gets 0 and gives up without asking
    // the host anything else.
    EXPECT_EQ(host::hostCallbackCount() - callsBefore, 1);
    // Without active hooks the counter observes nothing, and a zero would prove nothing.
    if (allocationHooksActive()) {
        EXPECT_EQ(allocations.calls(), 0);
    }
}

TEST(PluginEntry, FailedAllocationsGiveNullAndLeakNothing)
{
    if (!allocationHooksActive())
        GTEST_SKIP() << "allocator owned by a sanitizer";
    ASSERT_TRUE(pluginLibrary().ok());
    // The effect object is the first allocation and the program table the
    // second: failing either must give the host null and free what was made.
    for (long successes : {0L, 1L}) {
        AllocationCounter allocations;
        // With 0 the very first allocation fails; with 1 the effect object is made and the program
        // table fails, so the object has to be freed again.
        failThreadAllocationAfter(successes);
        AEffect* effect = pluginLibrary().instantiate();
        // Failure is switched off before the checks, because the assertion macros and their
        // messages may allocate on this same thread.
        failThreadAllocationAfter(-1);
        EXPECT_EQ(effect, nullptr) << "after " << successes << " successful allocations";
        EXPECT_EQ(allocations.liveBlocks(), 0) << "leaked with " << successes << " successes";
        // Shows that the failing allocation was really reached: with 1 success at least 2 calls
        // must have been made, otherwise the null came from something else.
        EXPECT_GT(allocations.calls(), successes);
    }
}

TEST_F(PluginTest, DescriptorIsWhatHostsExpect)
{
    const AEffect& e = *plugin->effect();
    EXPECT_EQ(e.magic, 0x56737450);
    EXPECT_EQ(e.numPrograms, 8);
    EXPECT_EQ(e.numParams, 0);
    EXPECT_EQ(e.numInputs, 2);
    EXPECT_EQ(e.numOutputs, 2);
    EXPECT_EQ(e.flags, effFlagsCanMono | effFlagsCanReplacing);
    // The same flags as a plain number, 8 + 16, so a change in the header's constants would show
    // as well.
    EXPECT_EQ(e.flags, 24);
    EXPECT_EQ(e.initialDelay, 0);
    EXPECT_EQ(e.realQualities, 0);
    EXPECT_EQ(e.offQualities, 0);
    EXPECT_EQ(e.ioRatio, 1.0f);
    EXPECT_EQ(e.user, nullptr);
    EXPECT_NE(e.object, nullptr);
    EXPECT_EQ(e.uniqueID, 0x4D727678);
    EXPECT_EQ(e.version, 1);
    EXPECT_EQ(e.resvd1, 0);
    EXPECT_EQ(e.resvd2, 0);
    EXPECT_NE(e.dispatcher, nullptr);
    EXPECT_NE(e.process, nullptr);
    EXPECT_NE(e.processReplacing, nullptr);
    // There is no double precision path: the pointer is null, in step with flags that hold no bit
    // for it and with effSetProcessPrecision answering 0.
    EXPECT_EQ(e.processDoubleReplacing, nullptr);
    for (char byte : e.future)
        EXPECT_EQ(byte, 0);
    EXPECT_EQ(plugin->program(), 0);
}

TEST_F(PluginTest, OpcodesAnswerWithTheInterfaceDefaults)
{
    struct Case {
        std::int32_t opcode;
        std::intptr_t answer;
    };
    // The last two entries are numbers outside the opcode range, one above and one negative; they
    // must get the default 0 like an opcode that is not handled.
    const Case cases[] = {
        {effOpen, 0},
        {effGetVstVersion, 2},
        {effIdentify, 0x4E764566},
        {effCanBeAutomated, 1},
        {effGetNumProgramCategories, 1},
        {effConnectInput, 1},
        {effKeysRequired, 1},
        {effGetPlugCategory, 0},
        {effCanDo, 0},
        {effGetTailSize, 0},
        {effGetVendorVersion, 0},
        {effGetVu, 0},
        {effStartProcess, 0},
        {effSetProcessPrecision, 0},
        {effGetNumMidiOutputChannels, 0},
        {1000, 0},
        {-5, 0},
    };
    for (const auto& c : cases) {
        char text[64];
        // Refilled for each opcode, so a write by one case cannot hide or cause a failure in the
        // next. Checking the first byte is enough to catch text, since even an empty string would
        // put a terminator there.
        std::memset(text, 'x', sizeof text);
        EXPECT_EQ(plugin->dispatch(c.opcode, 0, 0, text), c.answer) << "opcode " << c.opcode;
        if (c.opcode != effCanDo) {  // its ptr is an input text
            EXPECT_EQ(text[0], 'x') << "opcode " << c.opcode << " wrote into the buffer";
        }
    }
    char name[24];
    std::memset(name, 'x', sizeof name);
    // Index 3 is a valid program, yet the indexed query is answered with 0 and leaves the buffer
    // alone; names are read through the selected program instead.
    EXPECT_EQ(plugin->dispatch(effGetProgramNameIndexed, 3, 0, name), 0);
    EXPECT_EQ(name[0], 'x');
    EXPECT_EQ(plugin->dispatch(effSetBlockSizeAndSampleRate, 0, 512, nullptr, 48000.0f), 1);
}

TEST_F(PluginTest, ProgramsHaveTheirNamesAndOutOfRangeSelectionsAreIgnored)
{
    const std::vector<std::string> expected = {"None",     "Vexor_NoDRC", "Almis_NoDRC", "Tikku_NoDRC",
                                               "Just_DRC", "Vexor_DRC",   "Almis_DRC",   "Tikku_DRC"};
    EXPECT_EQ(plugin->programNames(), expected);
    // Collecting all the names must leave the first program selected.
    EXPECT_EQ(plugin->program(), 0);

    // Starting from 3 makes a clamped selection visible: 8 would land on 7 and -1 on 0, and
    // neither equals 3.
    plugin->setProgram(3);
    EXPECT_EQ(plugin->program(), 3);
    EXPECT_EQ(plugin->programName(), "Tikku_NoDRC");
    for (int bad : {8, -1, 1000})
        plugin->setProgram(bad);
    EXPECT_EQ(plugin->program(), 3);
}

TEST_F(PluginTest, RenamedProgramsKeepTheirNamesAndLongNamesAreCut)
{
    plugin->setProgram(5);
    plugin->setProgramName("My voice");
    // Leaving program 5 and coming back shows that the new name belongs to that program alone and
    // survives a program change.
    plugin->setProgram(0);
    EXPECT_EQ(plugin->programName(), "None");
    plugin->setProgram(5);
    EXPECT_EQ(plugin->programName(), "My voice");

    // The longest name that fits: 23 characters and the terminator fill the 24 bytes exactly, so
    // nothing is cut.
    const std::string exact23 = "ABCDEFGHIJKLMNOPQRSTUVW";
    plugin->setProgramName(exact23);
    EXPECT_EQ(plugin->programName(), exact23);

    const std::string forty = "0123456789012345678901234567890123456789";
    plugin->setProgramName(forty);
    EXPECT_EQ(plugin->programName(), forty.substr(0, 23));

    // The 24-byte host buffer is all that is written.
    char buffer[32];
    // The buffer is larger than the 24 bytes allowed, which leaves marked bytes behind them. The
    // cut name takes bytes 0 to 22 and its terminator byte 23, so byte 24 is the first that must
    // still be 'x'.
    std::memset(buffer, 'x', sizeof buffer);
    plugin->dispatch(effGetProgramName, 0, 0, buffer);
    EXPECT_EQ(std::string(buffer), forty.substr(0, 23));
    EXPECT_EQ(buffer[24], 'x');

    // No text at all changes nothing and writes nothing.
    plugin->dispatch(effSetProgramName, 0, 0, nullptr);
    plugin->dispatch(effGetProgramName, 0, 0, nullptr);
    EXPECT_EQ(plugin->programName(), forty.substr(0, 23));

    auto other = openInstance();  // names live only in their instance
    other->setProgram(5);
    EXPECT_EQ(other->programName(), "Vexor_DRC");
}

// The descriptor announces 0 parameters, but the functions must still answer a host that calls
// them, with the same result for any index tried, negative ones included.
TEST_F(PluginTest, ParameterStubs)
{
    AEffect* e = plugin->effect();
    for (int index : {0, 5, -1})
        EXPECT_EQ(e->getParameter(e, index), 1.0f) << index;
    e->setParameter(e, 0, 0.25f);
    // The 0.25 just set is dropped and the constant 1.0 comes back.
    EXPECT_EQ(e->getParameter(e, 0), 1.0f);

    for (int index : {0, 3, -7}) {
        char text[16];
        std::memset(text, 'x', sizeof text);
        plugin->dispatch(effGetParamLabel, index, 0, text);
        EXPECT_STREQ(text, "   dB   ");
        // The label has 8 characters and its terminator sits at byte 8, so byte 9 must be
        // untouched.
        EXPECT_EQ(text[9], 'x');
        std::memset(text, 'x', sizeof text);
        plugin->dispatch(effGetParamName, index, 0, text);
        EXPECT_STREQ(text, "  None  ");
        char display[16];
        std::memset(display, 'q', sizeof display);
        plugin->dispatch(effGetParamDisplay, index, 0, display);
        // The display opcode writes no text at all, so the whole buffer is compared, not just its
        // start.
        for (char c : display)
            EXPECT_EQ(c, 'q');
    }
}

TEST_F(PluginTest, SampleRateBlockSizeSuspendAndResumeAreAccepted)
{
    EXPECT_EQ(plugin->dispatch(effSetSampleRate, 0, 0, nullptr, 96000.0f), 0);
    EXPECT_EQ(plugin->dispatch(effSetBlockSize, 0, 64), 0);
    plugin->suspend();
    // A second suspend with no resume between them must be harmless.
    plugin->suspend();
    plugin->resume();
    EXPECT_EQ(plugin->program(), 0);
    EXPECT_EQ(plugin->close(), 1);
}

}  // namespace
}  // namespace morvox::test

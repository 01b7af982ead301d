// Several instances at once, each on its own thread, as a host with one
// audio thread per track runs them. Instances share nothing but code and
// constant tables, so each must give exactly what it gives alone. Run under
// ThreadSanitizer in CI, which would see any state the instances share.
#include <gtest/gtest.h>

#include <cstring>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/figures.h"
#include "tests/support/plugin_fixture.h"
#include "tests/support/signals.h"
#include "tests/validator/checked_instance.h"

namespace morvox::test {
namespace {

constexpr int kThreads = 4;
constexpr int kLength = 60000;

/// One instance's whole life on the calling thread: opened, given its
/// program, fed `input` in blocks of varying size with renames between
/// them, closed. Returns output channel 0; channel 1 must equal it.
std::vector<float> session(int program, const std::vector<float>& input, std::latch* start)
{
    CheckedInstance plugin(pluginLibrary().instantiate());
    if (!plugin.effect()) {
        ADD_FAILURE() << "no instance for program " << program;
        return {};
    }
    plugin.dispatch(effOpen);
    plugin.dispatch(effSetSampleRate, 0, 0, nullptr, 48000.0f);
    plugin.setProgram(program);
    plugin.resume();
    if (start)
        start->arrive_and_wait();

    std::vector<float> out0(input.size()), out1(input.size());
    const int sizes[] = {512, 1, 4096, 37, 2720, 64, 999};
    char name[32];
    std::size_t done = 0;
    for (int b = 0; done < input.size(); ++b) {
        const int n =
            static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(sizes[b % 7]), input.size() - done));
        float* inputs[2] = {const_cast<float*>(input.data()) + done, const_cast<float*>(input.data()) + done};
        float* outputs[2] = {out0.data() + done, out1.data() + done};
        plugin.block(BlockCall::Replacing, inputs, outputs, n);
        std::snprintf(name, sizeof name, "track %d take %d", program, b % 100);
        plugin.dispatch(effSetProgramName, 0, 0, name);
        plugin.dispatch(effGetProgramName, 0, 0, name);
        done += static_cast<std::size_t>(n);
    }
    EXPECT_EQ(plugin.close(), 1);
    if (std::memcmp(out0.data(), out1.data(), out0.size() * sizeof(float)) != 0)
        ADD_FAILURE() << "program " << program << ": channels differ";
    return out0;
}

TEST(Threads, FourInstancesOnFourThreadsGiveWhatEachGivesAlone)
{
    ASSERT_TRUE(pluginLibrary().ok()) << pluginLibrary().error();
    const auto input = voiceLike(kLength, 48000.0, 0.8, 71);
    long samples = 0;
    // Two rounds cover the eight programs: voices without and with the
    // compressor side by side.
    for (const auto& programs : {std::vector<int>{0, 1, 2, 3}, std::vector<int>{4, 5, 6, 7}}) {
        std::vector<std::vector<float>> alone;
        for (int program : programs)
            alone.push_back(session(program, input, nullptr));

        std::vector<std::vector<float>> together(kThreads);
        std::latch start(kThreads);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] { together[t] = session(programs[t], input, &start); });
        for (auto& thread : threads)
            thread.join();

        for (int t = 0; t < kThreads; ++t) {
            ASSERT_EQ(together[t].size(), alone[t].size());
            for (std::size_t i = 0; i < alone[t].size(); ++i)
                ASSERT_EQ(std::memcmp(&together[t][i], &alone[t][i], sizeof(float)), 0)
                    << "program " << programs[t] << ", sample " << i;
            samples += kLength;
        }
    }
    reportFigure("threads.samples", samples);
    CheckedInstance::reportFigures();
}

}  // namespace
}  // namespace morvox::test

// Hosts that break the rules: program changes, renames and suspends from
// another thread while a block call runs. Run under ThreadSanitizer and
// AddressSanitizer in CI; here every sample must stay finite and nothing
// may crash or race.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

#include "tests/support/plugin_fixture.h"
#include "tests/support/signals.h"

namespace morvox::test {
namespace {

TEST(Concurrency, ProgramChangesDuringBlockCallsAreSafe)
{
    auto plugin = openInstance();
    ASSERT_NE(plugin, nullptr);
    const auto input = voiceLike(44100, 44100.0, 0.8, 99);
    std::atomic<bool> done{false};

    std::thread control([&] {
        std::mt19937 random(1);
        char name[64];
        while (!done.load()) {
            switch (random() % 4) {
            case 0:
                plugin->dispatch(effSetProgram, 0, static_cast<std::intptr_t>(random() % 8));
                break;
            case 1:
                plugin->dispatch(effMainsChanged, 0, 0);
                break;
            case 2:
                std::snprintf(name, sizeof name, "take %u", static_cast<unsigned>(random() % 1000));
                plugin->dispatch(effSetProgramName, 0, 0, name);
                break;
            default:
                plugin->dispatch(effGetProgramName, 0, 0, name);
                plugin->dispatch(effGetProgram);
                break;
            }
            std::this_thread::yield();
        }
    });

    std::mt19937 random(2);
    std::vector<float> out0(4096), out1(4096);
    long samples = 0;
    for (int round = 0; round < 400; ++round) {
        const int n = static_cast<int>(1 + random() % 4096);
        const int start = static_cast<int>(random() % (input.size() - n));
        plugin->processReplacing(input.data() + start, out0.data(), out1.data(), n);
        for (int i = 0; i < n; ++i) {
            ASSERT_TRUE(std::isfinite(out0[i])) << "round " << round;
            ASSERT_EQ(out0[i], out1[i]);
        }
        samples += n;
    }
    done = true;
    control.join();
    EXPECT_GT(samples, 0);
    EXPECT_GE(plugin->program(), 0);
    EXPECT_LT(plugin->program(), 8);
}

}  // namespace
}  // namespace morvox::test

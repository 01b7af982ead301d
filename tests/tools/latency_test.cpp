// The plug-in reports no delay to the host (initialDelay is 0), so README.md
// tells users how far to shift the track back by hand. These are the numbers
// it gives, measured as a host sees them: an impulse in, the output's peak
// out, at every position of the impulse relative to the 4:11 converters'
// phase cycle and for several block sizes.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/support/plugin_fixture.h"

namespace morvox::test {
namespace {

/// Host samples from an impulse at the input to the peak of the output.
int impulseDelay(int program, int block, int position)
{
    auto plugin = openInstance();
    plugin->setProgram(program);
    const int length = position + 4096;
    std::vector<float> in(static_cast<std::size_t>(length)), out0(in.size()), out1(in.size());
    in[static_cast<std::size_t>(position)] = 0.5f;
    for (int done = 0; done < length; done += block) {
        const int n = std::min(block, length - done);
        plugin->processReplacing(in.data() + done, out0.data() + done, out1.data() + done, n);
    }
    int peakAt = 0;
    for (int i = 1; i < length; ++i)
        if (std::fabs(out0[i]) > std::fabs(out0[peakAt]))
            peakAt = i;
    return peakAt - position;
}

TEST(Latency, MatchesWhatTheReadmeTellsUsers)
{
    // README.md, "Delay": 475 host samples without the compressor, 541 with
    // it, give or take one: the output step lines the converted samples up
    // only to within a sample, and the compressor's output filter spreads an
    // impulse over a few samples.
    struct Case {
        int program;
        const char* name;
        int documented;
    };
    const Case cases[] = {{0, "None", 475}, {4, "Just_DRC", 541}};
    for (const auto& c : cases) {
        double sum = 0.0;
        int count = 0;
        for (int block : {64, 512, 2719}) {
            // 11 host samples make one full cycle of the converters' phases.
            for (int phase = 0; phase < 11; ++phase) {
                const int delay = impulseDelay(c.program, block, 22050 + phase);
                EXPECT_LE(std::abs(delay - c.documented), 1)
                    << c.name << " block " << block << " phase " << phase << ": " << delay;
                sum += delay;
                ++count;
            }
        }
        EXPECT_LT(std::fabs(sum / count - c.documented), 1.0) << c.name;
        std::printf("%-9s %.2f host samples on average\n", c.name, sum / count);
    }
}

}  // namespace
}  // namespace morvox::test

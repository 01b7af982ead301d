// The pipeline's own arithmetic and counters, on the effect object itself.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "shell/morvox_effect.h"
#include "shell/q15.h"
#include "tests/shell/effect_fixture.h"

namespace morvox {
namespace {

TEST(Quantisation, RoundsHalvesAwayFromZeroAndSaturates)
{
    struct Case {
        float x;
        std::int16_t q;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {0.0f, 0},
        {0.5f, 16384},
        {1.0f / 65536, 1},       // exactly half a step: away from zero
        {-1.0f / 65536, -1},
        {0.49999997f / 32768, 0},
        {-0.49999997f / 32768, 0},
        {1.5f / 32768, 2},
        {-2.5f / 32768, -3},
        {-1.0f, -32768},
        {32766.5f / 32768, 32767},
        {1.0f, 32767},           // full scale saturates rather than wrapping
        {1.5f, 32767},
        {-1.5f, -32768},
        {1e30f, 32767},
        {inf, 32767},
        {-inf, -32768},
        {std::nanf(""), 0},
        {1e-42f, 0},             // subnormal
    };
    for (const auto& c : cases)
        EXPECT_EQ(toQ15(c.x), c.q) << c.x;
}

using test::makeEffect;

void run(MorvoxEffect& effect, int n)
{
    std::vector<float> in(static_cast<std::size_t>(n), 0.1f), out0(in.size()), out1(in.size());
    float* inputs[2] = {in.data(), in.data()};
    float* outputs[2] = {out0.data(), out1.data()};
    effect.processReplacing(inputs, outputs, n);
}

TEST(FrameStage, CutsFramesAtFixedStepsAfterAReset)
{
    // 275 host samples bring exactly 100 internal samples to a fresh down
    // converter, 1100 bring 400.
    auto effect = makeEffect();
    EXPECT_EQ(effect->ringReadPosition(), 0);
    EXPECT_EQ(effect->ringWriteOffset(), 160);
    EXPECT_EQ(effect->ringFrameOffset(), 160);

    run(*effect, 275);  // 100 new samples: no frame yet
    EXPECT_EQ(effect->ringFrameOffset(), 60);
    EXPECT_EQ(effect->ringReadPosition(), 100);
    EXPECT_EQ(effect->ringWriteOffset(), 160);
    run(*effect, 275);  // one frame: the first call's 100 and 60 of these
    EXPECT_EQ(effect->ringFrameOffset(), 120);

    auto other = makeEffect();
    run(*other, 1100);  // two frames, at 160 and 320 from the read position
    EXPECT_EQ(other->ringFrameOffset(), 80);
    EXPECT_EQ(other->ringReadPosition(), 400);
}

TEST(FrameStage, AFrameThatJustFillsWaitsForTheNextCall)
{
    // frameOffset == c: the frame is complete but is cut only by the next
    // call, before any of it is read out.
    auto effect = makeEffect();
    run(*effect, 440);  // 160 internal samples
    EXPECT_EQ(effect->ringFrameOffset(), 0);
    effect->suspend();
    effect->suspend();
    run(*effect, 0);  // requests are carried out by the next block call
    EXPECT_EQ(effect->ringReadPosition(), 0);
    EXPECT_EQ(effect->ringWriteOffset(), 160);
    EXPECT_EQ(effect->ringFrameOffset(), 160);
}

}  // namespace
}  // namespace morvox

// The pipeline's own arithmetic and counters, on the engine itself.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "engine/engine.h"
#include "engine/q15.h"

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
        {1.0f / 65536, 1},  // exactly half a step: away from zero
        {-1.0f / 65536, -1},
        {0.49999997f / 32768, 0},
        {-0.49999997f / 32768, 0},
        {1.5f / 32768, 2},
        {-2.5f / 32768, -3},
        {-1.0f, -32768},
        {32766.5f / 32768, 32767},
        {1.0f, 32767},  // full scale saturates rather than wrapping
        {1.5f, 32767},
        {-1.5f, -32768},
        {1e30f, 32767},
        {inf, 32767},
        {-inf, -32768},
        {std::nanf(""), 0},
        {1e-42f, 0},  // subnormal
    };
    for (const auto& c : cases)
        EXPECT_EQ(toQ15(c.x), c.q) << c.x;
}

std::unique_ptr<Engine> makeEngine()
{
    return std::make_unique<Engine>();
}

void run(Engine& engine, int n)
{
    std::vector<float> in(static_cast<std::size_t>(n), 0.1f), out(in.size());
    engine.process(in.data(), out.data(), n, Engine::Output::Replace);
}

TEST(FrameStage, CutsFramesAtFixedStepsAfterAReset)
{
    // 275 host samples bring exactly 100 internal samples to a fresh down
    // converter, 1100 bring 400.
    auto engine = makeEngine();
    EXPECT_EQ(engine->ringReadPosition(), 0);
    EXPECT_EQ(engine->ringWriteOffset(), 160);
    EXPECT_EQ(engine->ringFrameOffset(), 160);

    run(*engine, 275);  // 100 new samples: no frame yet
    EXPECT_EQ(engine->ringFrameOffset(), 60);
    EXPECT_EQ(engine->ringReadPosition(), 100);
    EXPECT_EQ(engine->ringWriteOffset(), 160);
    run(*engine, 275);  // one frame: the first call's 100 and 60 of these
    EXPECT_EQ(engine->ringFrameOffset(), 120);

    auto other = makeEngine();
    run(*other, 1100);  // two frames, at 160 and 320 from the read position
    EXPECT_EQ(other->ringFrameOffset(), 80);
    EXPECT_EQ(other->ringReadPosition(), 400);
}

TEST(FrameStage, AFrameThatJustFillsWaitsForTheNextCall)
{
    // frameOffset == c: the frame is complete but is cut only by the next
    // call, before any of it is read out.
    auto engine = makeEngine();
    run(*engine, 440);  // 160 internal samples
    EXPECT_EQ(engine->ringFrameOffset(), 0);
    engine->requestReset();
    engine->requestReset();
    run(*engine, 0);  // requests are carried out by the next block call
    EXPECT_EQ(engine->ringReadPosition(), 0);
    EXPECT_EQ(engine->ringWriteOffset(), 160);
    EXPECT_EQ(engine->ringFrameOffset(), 160);
}

}  // namespace
}  // namespace morvox

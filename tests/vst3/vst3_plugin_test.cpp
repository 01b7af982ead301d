// morvox.vst3, loaded from the build tree by the VST 3 test host (host/) and
// checked against the VST 2 module: the same engine must give the same bits
// for the same host actions (from every reactivation on, a new VST 2
// instance's), bypass must give the input delayed by the reported delay,
// and what a host reads (classes, buses, parameters, program list, texts,
// delay, restart requests, state) and the answers to calls in the wrong
// state must be as documented in plugins/vst3/.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/programs.h"
#include "tests/support/allocation_hooks.h"
#include "tests/support/figures.h"
#include "tests/support/plugin_fixture.h"
#include "tests/support/signals.h"
#include "tests/vst3/host/vst3_host.h"

namespace morvox::vst3test {
namespace {

using test::openInstance;
using test::sameBits;

constexpr double kRate = 48000.0;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

Vst3Module& module()
{
    static Vst3Module loaded(MORVOX_VST3_BUNDLE);
    return loaded;
}

std::unique_ptr<Vst3Instance> runningInstance(int32 maxSamples = kSessionMaxSamples)
{
    auto instance = std::make_unique<Vst3Instance>(module());
    if (!instance->ok() || !instance->start(kRate, maxSamples))
        return nullptr;
    return instance;
}

int delayOf(int program)
{
    return kBuiltInPrograms[program].drc ? 541 : 475;
}

/// The format's rule for a stepped parameter of `steps` steps.
int stepFor(double v, int steps, int current)
{
    if (std::isnan(v))
        return current;
    v = v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v);
    return std::min(steps, static_cast<int>(std::floor(v * (steps + 1))));
}

/// What the session must give: the VST 2 module's first channel where
/// bypass is off, the input delayed by the delay reported at the last
/// activation where it is on; `exact` is false on the samples of a
/// switch's crossfade (the first 64 of the block, or all of a shorter one).
struct Expected {
    std::vector<float> output;
    std::vector<bool> exact;
};

Expected expectedOutput(const std::vector<SessionStep>& steps, const std::vector<float>& input)
{
    Expected e{std::vector<float>(sessionFrames(steps)), std::vector<bool>(sessionFrames(steps), true)};
    std::vector<float> right(e.output.size());
    auto vst2 = openInstance();
    int playing = 0, chosen = 0, delay = delayOf(0);
    bool bypass = false, shown = false;
    std::size_t position = 0, activated = 0;
    auto apply = [&](const ParamPoint& p) {
        if (p.id == kProgramParamId)
            chosen = stepFor(p.value, 7, chosen);
        else if (p.id == kBypassParamId)
            bypass = stepFor(p.value, 1, bypass) == 1;
    };
    for (const auto& step : steps) {
        switch (step.kind) {
        case SessionStep::Restart:
            vst2 = openInstance();
            playing = chosen;
            if (chosen != 0)
                vst2->setProgram(chosen);
            shown = bypass;
            delay = delayOf(chosen);
            activated = position;
            break;
        case SessionStep::Flush:
        case SessionStep::SetParam:
            for (const auto& p : step.points)
                apply(p);
            break;
        case SessionStep::Block: {
            // Each point against the one before it; those at offset 0 set
            // this block, the last one the next.
            int now = chosen;
            bool nowBypass = bypass;
            for (const auto& p : step.points) {
                apply(p);
                if (p.offset == 0 && p.id == kProgramParamId)
                    now = chosen;
                if (p.offset == 0 && p.id == kBypassParamId)
                    nowBypass = bypass;
            }
            const auto n = static_cast<std::size_t>(step.frames);
            if (n == 0)
                break;
            if (now != playing)
                vst2->setProgram(now);
            playing = now;
            vst2->processReplacing(input.data() + position, e.output.data() + position, right.data(),
                                   static_cast<int>(n));
            const std::size_t fade = shown != nowBypass ? std::min<std::size_t>(n, 64) : 0;
            for (std::size_t i = 0; i < n; ++i) {
                const std::size_t at = position + i;
                if (i < fade)
                    e.exact[at] = false;
                else if (nowBypass)
                    e.output[at] = at - activated >= static_cast<std::size_t>(delay) ? input[at - delay] : 0.0f;
            }
            shown = nowBypass;
            position += n;
            break;
        }
        }
    }
    return e;
}

void expectOutput(const std::vector<float>& got, const Expected& expected)
{
    ASSERT_EQ(got.size(), expected.output.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        if (expected.exact[i]) {
            ASSERT_TRUE(sameBits(got[i], expected.output[i]))
                << "sample " << i << ": " << got[i] << " vs " << expected.output[i];
        }
    }
}

TEST(Vst3, FixedSessionGivesTheVst2ModulesBits)
{
    // Every program; blocks of 0 .. 8192 samples; program changes at offset
    // 0 and later, several per block, values anywhere in a band, outside
    // 0 .. 1 and NaN, in blocks, flushes and through the controller;
    // restarts; bypass on and off; input and output in one buffer.
    ASSERT_TRUE(module().ok()) << module().error();
    auto vst3 = runningInstance();
    ASSERT_NE(vst3, nullptr);
    const auto steps = fixedSession();
    const auto input = sessionInput(sessionFrames(steps));
    std::vector<float> got;
    ASSERT_TRUE(playSession(*vst3, steps, input, got));
    const Expected expected = expectedOutput(steps, input);
    expectOutput(got, expected);
    long faded = 0;
    for (const bool exact : expected.exact)
        faded += exact ? 0 : 1;
    EXPECT_GT(faded, 0) << "the session switches bypass";
    test::reportFigure("vst3.session_frames", static_cast<long>(got.size()));
}

SessionStep block(std::int32_t frames, std::vector<ParamPoint> points = {})
{
    return {SessionStep::Block, frames, std::move(points)};
}

TEST(Vst3, ProgramAndBypassChangesActAtBlockStarts)
{
    // From program 1: a block of 300 samples with the points below, a
    // block of 500, checked against the model above (and so against the
    // VST 2 module).
    struct Case {
        const char* what;
        std::vector<ParamPoint> points;
        int programAfter;
    };
    const Case cases[] = {
        {"at offset 0: from this block", {{0, 0, 5 / 7.0}}, 5},
        {"inside: from the next", {{0, 100, 5 / 7.0}}, 5},
        {"at the start and inside", {{0, 0, 5 / 7.0}, {0, 100, 6 / 7.0}}, 6},
        {"there and back inside: no change", {{0, 100, 5 / 7.0}, {0, 200, 1 / 7.0}}, 1},
        {"NaN after a change keeps it", {{0, 100, 5 / 7.0}, {0, 200, kNaN}}, 5},
        {"the program playing: no reset", {{0, 0, 1 / 7.0}}, 1},
        {"low edge of a band", {{0, 0, 0.625}}, 5},
        {"high end of a band", {{0, 0, 0.7499}}, 5},
        {"1.0 is the last", {{0, 0, 1.0}}, 7},
        {"below 0", {{0, 0, -3.0}}, 0},
        {"above 1", {{0, 0, 9.0}}, 7},
        {"an id of the host's", {{0x80000001u, 0, 0.9}}, 1},
        {"bypass at offset 0", {{1, 0, 1.0}}, 1},
        {"bypass inside, program at 0", {{1, 150, 1.0}, {0, 0, 3 / 7.0}}, 3},
    };
    const auto input = test::voiceLike(4800, kRate, 0.5, 8);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto vst3 = runningInstance();
        ASSERT_NE(vst3, nullptr);
        const std::vector<SessionStep> steps = {block(4000, {{0, 0, 1 / 7.0}}), block(300, c.points), block(500)};
        std::vector<float> got;
        ASSERT_TRUE(playSession(*vst3, steps, input, got));
        expectOutput(got, expectedOutput(steps, input));
        EXPECT_EQ(vst3->controller()->getParamNormalized(0), c.programAfter / 7.0);
    }
}

TEST(Vst3, BypassIsTheInputDelayedByTheReportedDelay)
{
    // Bypass on at activation: the first 541 samples are silence, then the
    // input exactly; switched off, the engine's output as if bypass had
    // never been on; output silence flags claim silence only for zeros.
    auto vst3 = std::make_unique<Vst3Instance>(module());
    ASSERT_TRUE(vst3->ok());
    vst3->controller()->setParamNormalized(0, 5 / 7.0);
    vst3->controller()->setParamNormalized(1, 1.0);
    ASSERT_TRUE(vst3->start(kRate, 1024));
    EXPECT_EQ(vst3->processor()->getLatencySamples(), 541u);
    const auto input = test::voiceLike(3000, kRate, 0.5, 3);
    std::vector<float> got(input.size());
    bool silent = false;
    ASSERT_EQ(vst3->process(input.data(), got.data(), 500, {}, &silent), kResultOk);
    EXPECT_TRUE(silent) << "500 samples of a 541-sample delay";
    ASSERT_EQ(vst3->process(input.data() + 500, got.data() + 500, 1000, {}, &silent), kResultOk);
    EXPECT_FALSE(silent);
    ASSERT_EQ(vst3->process(input.data() + 1500, got.data() + 1500, 1500, {{1, 0, 0.0}}), kResultOk);
    Expected expected = expectedOutput({{SessionStep::SetParam, 0, {{0, 0, 5 / 7.0}, {1, 0, 1.0}}},
                                        {SessionStep::Restart, 0, {}},
                                        block(500),
                                        block(1000),
                                        block(1500, {{1, 0, 0.0}})},
                                       input);
    expectOutput(got, expected);
    for (std::size_t i = 541; i < 1500; ++i)
        ASSERT_TRUE(sameBits(got[i], input[i - 541])) << i;
    // The crossfade runs between the two signals: the model's output there
    // is the engine's.
    for (std::size_t i = 1500; i < 1564; ++i) {
        ASSERT_FALSE(expected.exact[i]);
        const float a = input[i - 541], b = expected.output[i];
        EXPECT_TRUE(got[i] >= std::min(a, b) - 1e-6f && got[i] <= std::max(a, b) + 1e-6f) << i;
    }
}

TEST(Vst3, DescribesItselfAsHostsListIt)
{
    ASSERT_TRUE(module().ok()) << module().error();
    IPluginFactory* factory = module().factory();
    PFactoryInfo factoryInfo{};
    ASSERT_EQ(factory->getFactoryInfo(&factoryInfo), kResultOk);
    EXPECT_STREQ(factoryInfo.vendor, "Morvox");
    EXPECT_STREQ(factoryInfo.url, "https://morvox.dev/");
    EXPECT_EQ(factoryInfo.flags, 16);
    ASSERT_EQ(factory->countClasses(), 1);
    PClassInfo info{};
    ASSERT_EQ(factory->getClassInfo(0, &info), kResultOk);
    EXPECT_EQ(std::string(info.cid, 16), std::string(morvoxClassId().bytes, 16));
    EXPECT_STREQ(info.category, "Audio Module Class");
    EXPECT_STREQ(info.name, "Morvox");
    EXPECT_EQ(factory->getClassInfo(1, &info), kInvalidArgument);
    void* object = nullptr;
    ASSERT_EQ(factory->queryInterface(kIPluginFactory3Iid.bytes, &object), kResultOk);
    auto* factory3 = static_cast<IPluginFactory3*>(object);
    PClassInfo2 info2{};
    ASSERT_EQ(factory3->getClassInfo2(0, &info2), kResultOk);
    EXPECT_STREQ(info2.subCategories, "Fx|Vocals|Filter|Dynamics|Mono");
    EXPECT_STREQ(info2.version, MORVOX_VERSION);
    EXPECT_EQ(info2.classFlags, 0u);
    PClassInfoW infoW{};
    ASSERT_EQ(factory3->getClassInfoUnicode(0, &infoW), kResultOk);
    EXPECT_EQ(std::u16string(infoW.name), u"Morvox");
    EXPECT_EQ(factory3->setHostContext(nullptr), kResultOk);
    factory3->release();
    // The class id's text form is its four numbers on every platform.
    EXPECT_EQ(morvoxClassId().bytes[0] & 0xff, 0xbb);

    // Only its own class; the caller gets no object otherwise.
    Uid other = morvoxClassId();
    other.bytes[15] ^= 1;
    object = &info;
    EXPECT_EQ(factory->createInstance(other.bytes, kIComponentIid.bytes, &object), kNoInterface);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(factory->createInstance(morvoxClassId().bytes, kIPluginFactoryIid.bytes, &object), kNoInterface);
    EXPECT_EQ(object, nullptr);

    Vst3Instance instance(module());
    ASSERT_TRUE(instance.ok());
    IComponent* component = instance.component();
    // One sub-object per interface, the same one every time; nothing else.
    for (const Uid* iid : {&kFUnknownIid, &kIPluginBaseIid, &kIComponentIid}) {
        ASSERT_EQ(component->queryInterface(iid->bytes, &object), kResultOk);
        EXPECT_EQ(object, component);
        component->release();
    }
    ASSERT_EQ(instance.controller()->queryInterface(kIAudioProcessorIid.bytes, &object), kResultOk);
    EXPECT_EQ(object, instance.processor());
    instance.processor()->release();
    for (const Uid& iid : {kIPluginFactoryIid, kIBStreamIid, kIComponentHandlerIid}) {
        object = &info;
        EXPECT_EQ(component->queryInterface(iid.bytes, &object), kNoInterface);
        EXPECT_EQ(object, nullptr);
    }
    char cid[16] = {};
    EXPECT_EQ(component->getControllerClassId(cid), kNotImplemented) << "processor and controller in one";

    // One mono main bus each way, no event bus.
    EXPECT_EQ(component->getBusCount(kEvent, kInput), 0);
    for (const int32 direction : {kInput, kOutput}) {
        ASSERT_EQ(component->getBusCount(kAudio, direction), 1);
        BusInfo bus{};
        ASSERT_EQ(component->getBusInfo(kAudio, direction, 0, &bus), kResultOk);
        EXPECT_EQ(bus.channelCount, 1);
        EXPECT_EQ(std::u16string(bus.name), direction == kInput ? u"Input" : u"Output");
        EXPECT_EQ(bus.busType, kMain);
        EXPECT_EQ(bus.flags, 1u);
        EXPECT_EQ(component->getBusInfo(kAudio, direction, 1, &bus), kInvalidArgument);
        SpeakerArrangement arrangement = 0;
        ASSERT_EQ(instance.processor()->getBusArrangement(direction, 0, &arrangement), kResultTrue);
        EXPECT_EQ(arrangement, kArrangementMono);
    }
    EXPECT_EQ(instance.processor()->canProcessSampleSize(kSample32), kResultTrue);
    EXPECT_EQ(instance.processor()->canProcessSampleSize(kSample64), kResultFalse);
    ASSERT_EQ(component->queryInterface(kIProcessContextRequirementsIid.bytes, &object), kResultOk);
    EXPECT_EQ(static_cast<IProcessContextRequirements*>(object)->getProcessContextRequirements(), 0u);
    component->release();
    EXPECT_EQ(instance.controller()->createView(nullptr), nullptr);
    EXPECT_EQ(instance.controller()->createView("editor"), nullptr);
}

TEST(Vst3, ParametersAndTheProgramList)
{
    Vst3Instance instance(module());
    ASSERT_TRUE(instance.ok());
    IEditController* controller = instance.controller();
    ASSERT_EQ(controller->getParameterCount(), 2);
    ParameterInfo program{}, bypass{}, none{};
    ASSERT_EQ(controller->getParameterInfo(0, &program), kResultOk);
    ASSERT_EQ(controller->getParameterInfo(1, &bypass), kResultOk);
    EXPECT_EQ(controller->getParameterInfo(2, &none), kInvalidArgument);
    EXPECT_EQ(program.id, kProgramParamId);
    EXPECT_EQ(std::u16string(program.title), u"Program");
    EXPECT_EQ(program.stepCount, 7);
    EXPECT_EQ(program.flags, kCanAutomate | kIsList | kIsProgramChange);
    EXPECT_EQ(program.unitId, 0);
    EXPECT_EQ(bypass.id, kBypassParamId);
    EXPECT_EQ(std::u16string(bypass.title), u"Bypass");
    EXPECT_EQ(bypass.stepCount, 1);
    EXPECT_EQ(bypass.flags, kCanAutomate | kIsBypass);

    // The program parameter's unit carries the list of the eight programs.
    IUnitInfo* units = instance.units();
    ASSERT_EQ(units->getUnitCount(), 1);
    UnitInfo unit{};
    ASSERT_EQ(units->getUnitInfo(0, &unit), kResultOk);
    EXPECT_EQ(unit.id, program.unitId);
    EXPECT_EQ(unit.parentUnitId, -1);
    ASSERT_EQ(units->getProgramListCount(), 1);
    ProgramListInfo list{};
    ASSERT_EQ(units->getProgramListInfo(0, &list), kResultOk);
    EXPECT_EQ(list.id, unit.programListId);
    EXPECT_EQ(list.programCount, 8);
    String128 text = {};
    for (int p = 0; p < kProgramCount; ++p) {
        ASSERT_EQ(units->getProgramName(list.id, p, text), kResultOk);
        std::u16string expected(kBuiltInPrograms[p].name,
                                kBuiltInPrograms[p].name + std::strlen(kBuiltInPrograms[p].name));
        EXPECT_EQ(std::u16string(text), expected);
        // Text and value both ways, by name and by index.
        ASSERT_EQ(controller->getParamStringByValue(0, p / 7.0, text), kResultOk);
        EXPECT_EQ(std::u16string(text), expected);
        ParamValue value = -1.0;
        ASSERT_EQ(controller->getParamValueByString(0, expected.data(), &value), kResultOk);
        EXPECT_EQ(value, p / 7.0);
        char16_t digit[2] = {static_cast<char16_t>(u'0' + p), u'\0'};
        ASSERT_EQ(controller->getParamValueByString(0, digit, &value), kResultOk);
        EXPECT_EQ(value, p / 7.0);
    }
    EXPECT_EQ(units->getProgramName(list.id, 8, text), kInvalidArgument);
    EXPECT_EQ(units->getProgramName(list.id + 1, 0, text), kInvalidArgument);
    for (const char16_t* unknown : {u"", u"none", u"None ", u"8", u"Vexor"}) {
        ParamValue value = -1.0;
        EXPECT_EQ(controller->getParamValueByString(0, const_cast<char16_t*>(unknown), &value), kResultFalse);
    }
    ASSERT_EQ(controller->getParamStringByValue(1, 0.5, text), kResultOk);
    EXPECT_EQ(std::u16string(text), u"On");
    ASSERT_EQ(controller->getParamStringByValue(1, 0.4999, text), kResultOk);
    EXPECT_EQ(std::u16string(text), u"Off");
    EXPECT_EQ(controller->getParamStringByValue(0, kNaN, text), kInvalidArgument);
    EXPECT_EQ(controller->getParamStringByValue(7, 0.0, text), kInvalidArgument);

    // Normalised to plain by the stepped rule, clamped; NaN keeps.
    controller->setParamNormalized(0, 3 / 7.0);
    struct Case {
        double normalized;
        double plain;
    };
    for (const Case c : {Case{0.0, 0}, Case{0.1249, 0}, Case{0.125, 1}, Case{0.5, 4}, Case{0.8749, 6}, Case{0.875, 7},
                         Case{1.0, 7}, Case{-0.5, 0}, Case{1.5, 7}, Case{kNaN, 3}, Case{6 / 7.0, 6}}) {
        EXPECT_EQ(controller->normalizedParamToPlain(0, c.normalized), c.plain) << c.normalized;
        ASSERT_EQ(controller->setParamNormalized(0, c.normalized), kResultOk);
        EXPECT_EQ(controller->getParamNormalized(0), c.plain / 7.0) << c.normalized;
        controller->setParamNormalized(0, 3 / 7.0);
    }
    EXPECT_EQ(controller->plainParamToNormalized(0, 5.0), 5 / 7.0);
    EXPECT_EQ(controller->plainParamToNormalized(0, 12.0), 1.0);
    EXPECT_EQ(controller->plainParamToNormalized(1, 1.0), 1.0);
    EXPECT_EQ(controller->setParamNormalized(9, 0.5), kInvalidArgument);
}

std::vector<unsigned char> stateOf(std::uint32_t version, std::uint32_t length, std::uint32_t program,
                                   std::uint32_t bypass, const char* tag = "Mrv3")
{
    std::vector<unsigned char> bytes(tag, tag + 4);
    for (std::uint32_t word : {version, length, program, bypass})
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<unsigned char>(word >> (8 * i)));
    return bytes;
}

TEST(Vst3, DelayFollowsTheProgramThroughRestartRequests)
{
    auto vst3 = runningInstance(1024);
    ASSERT_NE(vst3, nullptr);
    IEditController* controller = vst3->controller();
    IAudioProcessor* processor = vst3->processor();
    EXPECT_EQ(processor->getLatencySamples(), 475u);
    EXPECT_GE(processor->getTailSamples(), 475u);

    // Same delay: nothing to ask; the other one: one request, the delay
    // stays the one reported until the host reactivates.
    controller->setParamNormalized(0, 3 / 7.0);
    controller->setParamNormalized(0, 3 / 7.0);
    EXPECT_EQ(vst3->restartRequests(), 0);
    controller->setParamNormalized(0, 5 / 7.0);
    EXPECT_EQ(vst3->restartRequests(), 1);
    EXPECT_EQ(vst3->lastRestartFlags(), kLatencyChanged);
    controller->setParamNormalized(0, 6 / 7.0);
    controller->setParamNormalized(0, 6 / 7.0);
    EXPECT_EQ(vst3->restartRequests(), 1);
    EXPECT_EQ(processor->getLatencySamples(), 475u);
    ASSERT_TRUE(vst3->restart());
    EXPECT_EQ(processor->getLatencySamples(), 541u);
    EXPECT_GE(processor->getTailSamples(), 541u);

    // Automation alone reaches the sound, not the delay; the controller's
    // value that follows asks.
    std::vector<float> in(256, 0.1f), out(256);
    ASSERT_EQ(vst3->process(in.data(), out.data(), 256, {{0, 0, 1 / 7.0}}), kResultOk);
    EXPECT_EQ(vst3->restartRequests(), 1);
    EXPECT_EQ(processor->getLatencySamples(), 541u);
    controller->setParamNormalized(0, 1 / 7.0);
    EXPECT_EQ(vst3->restartRequests(), 2);

    ASSERT_TRUE(vst3->restart());
    EXPECT_EQ(processor->getLatencySamples(), 475u);

    // A host that restarts from inside the request reads the new delay
    // there; a state load asks the same way.
    vst3->restartInsideRequests(true);
    ASSERT_EQ(vst3->load(stateOf(1, 8, 5, 0)), kResultOk);
    EXPECT_EQ(vst3->restartRequests(), 3);
    EXPECT_EQ(vst3->delayReadInsideRequest(), 541u);
    EXPECT_EQ(processor->getLatencySamples(), 541u);
    ASSERT_EQ(vst3->process(in.data(), out.data(), 256), kResultOk);

    // Inactive: the program's delay at once, and the host is told.
    vst3->stop();
    controller->setParamNormalized(0, 2 / 7.0);
    EXPECT_EQ(processor->getLatencySamples(), 475u);
    EXPECT_EQ(vst3->restartRequests(), 4);
}

TEST(Vst3, StateRoundTrip)
{
    Vst3Instance saved(module());
    ASSERT_TRUE(saved.ok());
    saved.controller()->setParamNormalized(0, 6 / 7.0);
    saved.controller()->setParamNormalized(1, 1.0);
    const auto bytes = saved.save();
    EXPECT_EQ(bytes, stateOf(1, 8, 6, 1));
    // A stream that takes a byte a call, and one that takes nothing.
    MemoryStream slow({}, 1);
    ASSERT_EQ(saved.component()->getState(&slow), kResultOk);
    EXPECT_EQ(slow.bytes(), bytes);
    MemoryStream failing({}, SIZE_MAX, true);
    EXPECT_EQ(saved.component()->getState(&failing), kResultFalse);
    // The controller keeps nothing of its own.
    MemoryStream controllerState;
    EXPECT_EQ(saved.controller()->getState(&controllerState), kResultOk);
    EXPECT_TRUE(controllerState.bytes().empty());
    EXPECT_EQ(saved.controller()->setState(&controllerState), kResultOk);

    // Loaded a byte a call: both values at once, the program's sound and
    // delay from the first activation.
    Vst3Instance loaded(module());
    ASSERT_TRUE(loaded.ok());
    ASSERT_EQ(loaded.load(bytes, 1), kResultOk);
    EXPECT_EQ(loaded.controller()->getParamNormalized(0), 6 / 7.0);
    EXPECT_EQ(loaded.controller()->getParamNormalized(1), 1.0);
    EXPECT_EQ(loaded.save(), bytes);
    ASSERT_TRUE(loaded.start(kRate, 4096));
    EXPECT_EQ(loaded.processor()->getLatencySamples(), 541u);

    // A state of a later revision (a longer payload) loads, and the reader
    // stops at its end.
    auto longer = stateOf(1, 12, 2, 0);
    longer.insert(longer.end(), {9, 9, 9, 9, 0xAA});
    MemoryStream stream(longer);
    ASSERT_EQ(loaded.component()->setState(&stream), kResultOk);
    EXPECT_EQ(stream.position(), 24u);
    EXPECT_EQ(loaded.controller()->getParamNormalized(0), 2 / 7.0);
}

TEST(Vst3, BadStatesAreRefusedAndChangeNothing)
{
    Vst3Instance instance(module());
    ASSERT_TRUE(instance.ok());
    instance.controller()->setParamNormalized(0, 3 / 7.0);
    const auto good = stateOf(1, 8, 5, 1);
    struct Case {
        std::string what;
        std::vector<unsigned char> bytes;
    };
    std::vector<Case> cases = {
        {"another version", stateOf(2, 8, 5, 1)},
        {"version 0", stateOf(0, 8, 5, 1)},
        {"another plug-in's tag", stateOf(1, 8, 5, 1, "Mrvx")},
        {"a payload too short", stateOf(1, 4, 5, 1)},
        {"a payload longer than the stream", stateOf(1, 12, 5, 1)},
        {"a payload beyond any revision", stateOf(1, 0x7fffffff, 5, 1)},
        {"program 8", stateOf(1, 8, 8, 1)},
        {"program 2^32 - 1", stateOf(1, 8, 0xffffffffu, 1)},
        {"bypass 2", stateOf(1, 8, 5, 2)},
    };
    for (std::size_t length = 0; length < good.size(); ++length)
        cases.push_back({"truncated to " + std::to_string(length) + " bytes",
                         std::vector<unsigned char>(good.begin(), good.begin() + static_cast<long>(length))});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryStream stream(c.bytes, 5);
        EXPECT_EQ(instance.component()->setState(&stream), kResultFalse);
        stream.rewind();
        EXPECT_EQ(instance.controller()->setComponentState(&stream), kResultFalse);
        EXPECT_EQ(instance.controller()->getParamNormalized(0), 3 / 7.0);
        EXPECT_EQ(instance.controller()->getParamNormalized(1), 0.0);
    }
    EXPECT_EQ(instance.component()->setState(nullptr), kResultFalse);
    EXPECT_EQ(instance.restartRequests(), 0);
    EXPECT_EQ(instance.processor()->getLatencySamples(), 475u);
}

TEST(Vst3, CallsInTheWrongStateAndBuffersHostsPass)
{
    IPluginFactory* factory = module().factory();
    ASSERT_NE(factory, nullptr);
    void* object = nullptr;
    ASSERT_EQ(factory->createInstance(morvoxClassId().bytes, kIAudioProcessorIid.bytes, &object), kResultOk);
    auto* processor = static_cast<IAudioProcessor*>(object);
    ASSERT_EQ(processor->queryInterface(kIComponentIid.bytes, &object), kResultOk);
    auto* component = static_cast<IComponent*>(object);
    std::vector<float> in(64, 0.25f), out(64);
    float* inputs[1] = {in.data()};
    float* outputs[1] = {out.data()};
    AudioBusBuffers input{}, output{};
    input.numChannels = output.numChannels = 1;
    input.channelBuffers32 = inputs;
    output.channelBuffers32 = outputs;
    ProcessData data{};
    data.numSamples = 64;
    data.numInputs = data.numOutputs = 1;
    data.inputs = &input;
    data.outputs = &output;
    ProcessSetup setup = {kRealtime, kSample32, 64, kRate};

    // Before initialize: no activation, no block.
    EXPECT_NE(component->setActive(1), kResultOk);
    EXPECT_NE(processor->process(&data), kResultOk);
    ASSERT_EQ(component->initialize(nullptr), kResultOk);
    EXPECT_EQ(component->initialize(nullptr), kResultOk) << "a second initialize";

    // Initialised, inactive: no block; setup refuses what cannot be.
    EXPECT_NE(processor->process(&data), kResultOk);
    EXPECT_EQ(component->setActive(0), kResultOk) << "deactivating what is inactive";
    ProcessSetup bad = setup;
    bad.symbolicSampleSize = kSample64;
    EXPECT_EQ(processor->setupProcessing(&bad), kResultFalse);
    for (const double rate : {0.0, -48000.0, kNaN}) {
        bad = setup;
        bad.sampleRate = rate;
        EXPECT_NE(processor->setupProcessing(&bad), kResultOk) << rate;
    }
    EXPECT_EQ(processor->setupProcessing(nullptr), kInvalidArgument);
    // Arrangements: any one speaker each way; nothing else, keeping the
    // last accepted.
    struct Arrangement {
        SpeakerArrangement in, out;
        int32 ins, outs;
        tresult expected;
    };
    for (const Arrangement a :
         {Arrangement{kArrangementStereo, kArrangementStereo, 1, 1, kResultFalse},
          Arrangement{kArrangementMono, kArrangementStereo, 1, 1, kResultFalse}, Arrangement{0, 0, 1, 1, kResultFalse},
          Arrangement{kArrangementMono, kArrangementMono, 2, 1, kResultFalse}, Arrangement{1, 1, 1, 1, kResultTrue}}) {
        SpeakerArrangement ins[2] = {a.in, a.in}, outs[1] = {a.out};
        EXPECT_EQ(processor->setBusArrangements(ins, a.ins, outs, a.outs), a.expected) << a.in << " " << a.out;
        SpeakerArrangement now = 0;
        processor->getBusArrangement(kInput, 0, &now);
        EXPECT_EQ(now, a.expected == kResultTrue ? a.in : kArrangementMono);
    }
    ASSERT_EQ(processor->setupProcessing(&setup), kResultOk);
    ASSERT_EQ(component->setActive(1), kResultOk);
    EXPECT_EQ(component->setActive(1), kResultOk);

    // Active: no setup, no arrangement; blocks with whatever the host has.
    EXPECT_EQ(processor->setupProcessing(&setup), kResultFalse);
    SpeakerArrangement mono = kArrangementMono;
    EXPECT_EQ(processor->setBusArrangements(&mono, 1, &mono, 1), kResultFalse);
    ASSERT_EQ(processor->setProcessing(1), kResultOk);
    output.silenceFlags = 1;
    input.silenceFlags = 1;  // a hint that the input is not all zeros...
    ASSERT_EQ(processor->process(&data), kResultOk);
    EXPECT_EQ(output.silenceFlags, 1u) << "64 samples of the delay";
    for (int block = 0; block < 10; ++block)
        ASSERT_EQ(processor->process(&data), kResultOk);
    EXPECT_EQ(output.silenceFlags, 0u) << "...which is read all the same";
    struct Flush {
        const char* what;
        int32 ins, outs;
        AudioBusBuffers* inputs;
        AudioBusBuffers* outputs;
        int32 channels;
    };
    for (const Flush f : {Flush{"no buses", 0, 0, nullptr, nullptr, 1}, Flush{"empty buses", 0, 0, &input, &output, 1},
                          Flush{"no channels", 1, 1, &input, &output, 0}}) {
        ProcessData flush = data;
        flush.numSamples = 0;
        flush.numInputs = f.ins;
        flush.numOutputs = f.outs;
        flush.inputs = f.inputs;
        flush.outputs = f.outputs;
        input.numChannels = output.numChannels = f.channels;
        EXPECT_EQ(processor->process(&flush), kResultOk) << f.what;
    }
    input.numChannels = output.numChannels = 1;
    // A block without the input bus, or without an output buffer.
    ProcessData noInput = data;
    noInput.numInputs = 0;
    EXPECT_EQ(processor->process(&noInput), kResultOk);
    outputs[0] = nullptr;
    output.silenceFlags = 1;
    EXPECT_EQ(processor->process(&data), kResultOk);
    EXPECT_EQ(output.silenceFlags, 0u);
    EXPECT_EQ(processor->process(nullptr), kInvalidArgument);
    // Released while active: terminate and deletion run from release (the
    // sanitizer builds check that nothing leaks).
    component->release();
    processor->release();
}

TEST(Vst3, ProcessAllocatesNothing)
{
    if (!test::allocationHooksActive())
        GTEST_SKIP() << "the sanitizer owns the allocator";
    auto vst3 = runningInstance(1500);
    ASSERT_NE(vst3, nullptr);
    const auto input = test::voiceLike(20000, kRate, 0.5, 5);
    std::vector<float> out(input.size());
    std::vector<std::vector<ParamPoint>> points;
    for (int round = 0; round < 24; ++round)
        points.push_back({{0, round * 37 % 300, (round % 8) / 7.0}, {1, 0, round % 3 == 0 ? 1.0 : 0.0}});
    // The parameter changes are the host's objects, built before counting.
    std::vector<std::unique_ptr<ParameterChanges>> changes;
    for (const auto& p : points)
        changes.push_back(std::make_unique<ParameterChanges>(p));
    float* inputs[1] = {nullptr};
    float* outputs[1] = {nullptr};
    AudioBusBuffers inBus{}, outBus{};
    inBus.numChannels = outBus.numChannels = 1;
    inBus.channelBuffers32 = inputs;
    outBus.channelBuffers32 = outputs;
    ProcessData data{};
    data.numInputs = data.numOutputs = 1;
    data.inputs = &inBus;
    data.outputs = &outBus;
    const test::AllocationCounter counter;
    std::size_t done = 0;
    for (int round = 0; round < 24; ++round) {
        inputs[0] = const_cast<float*>(input.data()) + done;
        outputs[0] = out.data() + done;
        data.numSamples = (round * 397) % 1500;
        data.inputParameterChanges = changes[static_cast<std::size_t>(round)].get();
        ASSERT_EQ(vst3->processor()->process(&data), kResultOk);
        done += static_cast<std::size_t>(data.numSamples);
        if (round % 5 == 4) {
            vst3->processor()->setProcessing(0);
            vst3->processor()->setProcessing(1);
        }
    }
    EXPECT_EQ(counter.calls(), 0);
}

TEST(Vst3, UiCallsWhileTheAudioThreadProcesses)
{
    // State loads and saves, values and the delay on one thread, blocks
    // with program and bypass changes on another, as hosts do: every answer
    // is a program, every saved state loads, and (under the thread
    // sanitizer) nothing races.
    auto vst3 = runningInstance(512);
    ASSERT_NE(vst3, nullptr);
    std::atomic<bool> done{false};
    std::thread audio([&] {
        std::vector<float> in(512, 0.2f), out(512);
        for (int block = 0; block < 400; ++block)
            vst3->process(in.data(), out.data(), 512,
                          {{0, block % 512, (block % 8) / 7.0}, {1, 0, block % 7 == 0 ? 1.0 : 0.0}});
        done = true;
    });
    int rounds = 0;
    for (std::uint32_t round = 0; !done || round < 50; ++round) {
        ASSERT_EQ(vst3->load(stateOf(1, 8, round % 8, round % 2)), kResultOk);
        const auto bytes = vst3->save();
        ASSERT_EQ(vst3->load(bytes), kResultOk);
        const double program = vst3->controller()->getParamNormalized(0) * 7.0;
        EXPECT_TRUE(program >= 0.0 && program <= 7.0) << program;
        const std::uint32_t latency = vst3->processor()->getLatencySamples();
        EXPECT_TRUE(latency == 475u || latency == 541u) << latency;
        ++rounds;
    }
    audio.join();
    EXPECT_GT(rounds, 0);
}

}  // namespace
}  // namespace morvox::vst3test

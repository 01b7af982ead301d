// morvox.clap, loaded from the build tree by the CLAP test host (host/) and
// checked against the VST 2 module: the same engine must give the same bits
// for the same host actions, a program change at a block's first frame
// must act as a VST 2 program change before that block and one later in
// the block as a VST 2 program change before the next, and
// what a host reads (descriptor, ports, parameter, texts, latency, state)
// and the failures of calls in the wrong state must be as documented in
// plugins/clap/instance.h.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/programs.h"
#include "tests/clap/host/clap_host.h"
#include "tests/support/allocation_hooks.h"
#include "tests/support/figures.h"
#include "tests/support/plugin_fixture.h"
#include "tests/support/signals.h"

namespace morvox::test {
namespace {

constexpr double kRate = 48000.0;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

ClapModule& module()
{
    static ClapModule loaded(MORVOX_CLAP_MODULE);
    return loaded;
}

/// An instance that is created, initialised, active and processing.
std::unique_ptr<ClapInstance> runningInstance()
{
    auto instance = std::make_unique<ClapInstance>(module());
    if (!instance->ok() || !instance->activate(kRate, kSessionMaxFrames) || !instance->startProcessing())
        return nullptr;
    return instance;
}

int delayOf(int program)
{
    return kBuiltInPrograms[program].drc ? 541 : 475;
}

/// CLAP's stepped values: truncated, clamped to the ends, NaN keeps.
int steppedProgram(double value, int current)
{
    if (std::isnan(value))
        return current;
    return static_cast<int>(std::trunc(std::clamp(value, 0.0, 7.0)));
}

/// What the VST 2 module's first output channel gives for a session, the
/// CLAP host actions mapped onto VST 2 ones. At each block start the
/// program is what the changes before it chose (flushes, the last change of
/// the block before), then those at the block's frame 0, in order; when
/// that is not the program playing, it is a program change before the
/// block. From a reset or a restart on it is a new VST 2 instance.
std::vector<float> vst2Output(const std::vector<SessionStep>& steps, const std::vector<float>& input)
{
    auto vst2 = openInstance();
    std::vector<float> output(sessionFrames(steps)), right(output.size());
    int playing = 0;
    int chosen = 0;
    std::size_t position = 0;
    for (const auto& step : steps) {
        if (step.kind == SessionStep::Reset || step.kind == SessionStep::Restart) {
            vst2 = openInstance();
            playing = 0;
            continue;
        }
        if (step.kind == SessionStep::Flush) {
            for (const auto& event : step.events)
                chosen = steppedProgram(event.second, chosen);
            continue;
        }
        // Each change is read against the one before it in the list; those
        // at frame 0 choose this block's program, the last one the next's.
        int now = chosen;
        for (const auto& [time, value] : step.events) {
            chosen = steppedProgram(value, chosen);
            if (time == 0)
                now = chosen;
        }
        if (now != playing) {
            vst2->setProgram(now);
            playing = now;
        }
        const std::vector<float> in = blockInput(step, input, position);
        if (step.frames > 0)
            vst2->processReplacing(in.data(), output.data() + position, right.data(), static_cast<int>(step.frames));
        position += step.frames;
    }
    return output;
}

SessionStep flushTo(int program)
{
    return {SessionStep::Flush, 0, {{0, static_cast<double>(program)}}};
}
SessionStep block(std::uint32_t frames)
{
    return {SessionStep::Block, frames, {}};
}

void expectSameBits(const std::vector<float>& got, const std::vector<float>& expected)
{
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i)
        ASSERT_TRUE(sameBits(got[i], expected[i])) << "sample " << i << ": " << got[i] << " vs " << expected[i];
}

TEST(Clap, FixedSessionGivesTheVst2ModulesBits)
{
    // Every program, blocks of 0 .. 8192 frames, changes inside blocks,
    // values between programs and NaN, flushes, resets, restarts, a
    // constant input whose buffer holds garbage after its first sample,
    // and input and output in one buffer.
    ASSERT_TRUE(module().ok()) << module().error();
    auto clap = runningInstance();
    ASSERT_NE(clap, nullptr);
    const auto steps = fixedSession();
    const auto input = sessionInput(sessionFrames(steps));
    std::vector<float> got;
    ASSERT_TRUE(playSession(*clap, steps, input, got, kRate));
    expectSameBits(got, vst2Output(steps, input));
    reportFigure("clap.session_frames", static_cast<long>(got.size()));
}

/// Events of the block under test, built from a value event at `time`.
ClapEvents change(std::uint32_t time, double value)
{
    return {paramValueEvent(time, value)};
}

ClapEvents alter(ClapEvents events, void (*how)(clap_event_param_value&))
{
    for (auto& event : events)
        how(event);
    return events;
}

TEST(Clap, ProgramChangeActsAtTheFirstBlockStartFromItsFrame)
{
    // From program 1: a block of 300 frames with the events below, then a
    // block of 500. `vst2` is what the VST 2 module must be given for the
    // same output: blocks of so many frames, each after a program change
    // when `program` is not -1.
    struct Piece {
        int program;
        int frames;
    };
    struct Case {
        const char* what;
        ClapEvents events;
        std::vector<Piece> vst2;
    };
    const Case cases[] = {
        {"at the block's start: from this block", change(0, 5), {{5, 300}, {-1, 500}}},
        {"inside the block: from the next", change(100, 5), {{-1, 300}, {5, 500}}},
        {"at its last frame", change(299, 5), {{-1, 300}, {5, 500}}},
        {"past its end", change(5000, 5), {{-1, 300}, {5, 500}}},
        {"at the start and inside", {paramValueEvent(0, 5), paramValueEvent(100, 6)}, {{5, 300}, {6, 500}}},
        {"two inside: the last wins", {paramValueEvent(100, 5), paramValueEvent(200, 6)}, {{-1, 300}, {6, 500}}},
        {"there and back inside: no change",
         {paramValueEvent(100, 5), paramValueEvent(100, 1)},
         {{-1, 300}, {-1, 500}}},
        {"out of order: list order", {paramValueEvent(200, 5), paramValueEvent(100, 6)}, {{-1, 300}, {6, 500}}},
        {"a NaN after a change keeps it", {paramValueEvent(100, 5), paramValueEvent(200, kNaN)}, {{-1, 300}, {5, 500}}},
        {"the program already playing: no reset", change(0, 1), {{-1, 300}, {-1, 500}}},
        {"between programs: truncated", change(100, 5.9), {{-1, 300}, {5, 500}}},
        {"below the range", change(100, -3.0), {{-1, 300}, {0, 500}}},
        {"NaN: no change", change(100, kNaN), {{-1, 300}, {-1, 500}}},
        {"another parameter", alter(change(0, 5), [](auto& e) { e.param_id = 1; }), {{-1, 300}, {-1, 500}}},
        {"another event space", alter(change(0, 5), [](auto& e) { e.header.space_id = 1; }), {{-1, 300}, {-1, 500}}},
        {"a modulation",
         alter(change(0, 5), [](auto& e) { e.header.type = CLAP_EVENT_PARAM_MOD; }),
         {{-1, 300}, {-1, 500}}},
        {"an event cut short", alter(change(0, 5), [](auto& e) { e.header.size = 48; }), {{-1, 300}, {-1, 500}}},
        {"per key and note: taken as global",
         alter(change(0, 5), [](auto& e) { e.key = 60, e.note_id = 3; }),
         {{5, 300}, {-1, 500}}},
    };
    const auto input = voiceLike(5000, kRate, 0.5, 8);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto clap = runningInstance();
        auto vst2 = openInstance();
        ASSERT_NE(clap, nullptr);
        std::vector<float> got(input.size()), expected(input.size()), right(input.size());
        // Program 1 at the start of a first block, as both hosts do.
        clap->process(input.data(), got.data(), 4000, change(0, 1));
        vst2->setProgram(1);
        vst2->processReplacing(input.data(), expected.data(), right.data(), 4000);
        ASSERT_EQ(clap->process(input.data() + 4000, got.data() + 4000, 300, c.events), CLAP_PROCESS_CONTINUE);
        ASSERT_EQ(clap->process(input.data() + 4300, got.data() + 4300, 500), CLAP_PROCESS_CONTINUE);
        std::size_t done = 4000;
        for (const auto& piece : c.vst2) {
            if (piece.program >= 0)
                vst2->setProgram(piece.program);
            vst2->processReplacing(input.data() + done, expected.data() + done, right.data(), piece.frames);
            done += static_cast<std::size_t>(piece.frames);
        }
        ASSERT_EQ(done, 4800u);
        got.resize(done);
        expected.resize(done);
        expectSameBits(got, expected);
        EXPECT_EQ(clap->program(), vst2->program());
    }
}

TEST(Clap, SteppedValuesAreTruncatedAsTheStandardSays)
{
    // CLAP: a stepped value "is converted to integer using a cast
    // (equivalent to trunc)"; beyond the range the nearer end; NaN keeps.
    constexpr double kInf = std::numeric_limits<double>::infinity();
    const std::pair<double, int> cases[] = {{0.0, 0}, {1.99, 1}, {2.0, 2},  {2.5, 2},  {7.0, 7},   {7.9, 7},
                                            {8.0, 7}, {-1.0, 0}, {kNaN, 3}, {kInf, 7}, {-kInf, 0}, {-0.5, 0}};
    const auto input = voiceLike(2000, kRate, 0.5, 8);
    for (const auto& [value, program] : cases) {
        SCOPED_TRACE(value);
        // At a block's start, from program 3: the block plays the program
        // the value selects, as a VST 2 program change before it.
        auto clap = runningInstance();
        auto vst2 = openInstance();
        ASSERT_NE(clap, nullptr);
        std::vector<float> got(input.size()), expected(input.size()), right(input.size());
        clap->process(input.data(), got.data(), 1000, change(0, 3));
        clap->process(input.data() + 1000, got.data() + 1000, 1000, change(0, value));
        vst2->setProgram(3);
        vst2->processReplacing(input.data(), expected.data(), right.data(), 1000);
        if (program != 3)
            vst2->setProgram(program);
        vst2->processReplacing(input.data() + 1000, expected.data() + 1000, right.data(), 1000);
        expectSameBits(got, expected);
        EXPECT_EQ(clap->program(), program);
        // Through a flush, and as the parameter's text.
        ClapInstance flushed(module());
        ASSERT_TRUE(flushed.ok());
        flushed.flush(change(0, 3));
        flushed.flush(change(0, value));
        EXPECT_EQ(flushed.program(), program);
    }
}

/// Loud speech through Vexor_DRC on `instance` until every stage is far
/// from where it started: the compressor pulling down, the voice and the
/// converters full of history, a block in flight.
void drive(ClapInstance& instance)
{
    const auto loud = voiceLike(30000, kRate, 0.9, 3);
    std::vector<float> out(loud.size());
    for (std::size_t at = 0; at + 4001 <= loud.size(); at += 4001)
        ASSERT_EQ(instance.process(loud.data() + at, out.data() + at, 4001, at == 0 ? change(0, 5) : ClapEvents{}),
                  CLAP_PROCESS_CONTINUE);
}

TEST(Clap, ResetAndReactivationPlayAsANewInstance)
{
    // CLAP's reset "performs a full reset of the processing state", and a
    // deactivate and activate start afresh too: from then on the output is
    // that of a new instance with the same program, bit for bit. The
    // program is the parameter's value: a flushed one that has not played
    // yet included.
    struct Case {
        const char* what;
        void (*reset)(ClapInstance&);
        int program;
    };
    const Case cases[] = {
        {"reset", [](ClapInstance& i) { i.reset(); }, 5},
        {"deactivate and activate",
         [](ClapInstance& i) {
             i.stopProcessing();
             i.deactivate();
             ASSERT_TRUE(i.activate(kRate, kSessionMaxFrames));
             ASSERT_TRUE(i.startProcessing());
         },
         5},
        {"a flushed program, then reset",
         [](ClapInstance& i) {
             i.stopProcessing();
             i.flush(change(0, 6));
             ASSERT_TRUE(i.startProcessing());
             i.reset();
         },
         6},
    };
    const auto after = voiceLike(12000, kRate, 0.7, 11);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto used = runningInstance();
        auto fresh = runningInstance();
        ASSERT_NE(used, nullptr);
        ASSERT_NE(fresh, nullptr);
        drive(*used);
        c.reset(*used);
        std::vector<float> got(after.size()), expected(after.size());
        for (std::size_t at = 0; at < after.size(); at += 3000) {
            const ClapEvents setProgram = at == 0 ? change(0, c.program) : ClapEvents{};
            used->process(after.data() + at, got.data() + at, 3000);
            fresh->process(after.data() + at, expected.data() + at, 3000, setProgram);
        }
        expectSameBits(got, expected);
        EXPECT_EQ(used->program(), c.program);
    }
}

TEST(Clap, DescribesItselfAsHostsListIt)
{
    ASSERT_TRUE(module().ok()) << module().error();
    const clap_plugin_entry* entry = module().entry();
    EXPECT_EQ(entry->clap_version.major, 1u);
    EXPECT_EQ(entry->get_factory("clap.plugin-factory.x"), nullptr);
    const clap_plugin_factory* factory = module().factory();
    ASSERT_NE(factory, nullptr);
    ASSERT_EQ(factory->get_plugin_count(factory), 1u);
    EXPECT_EQ(factory->get_plugin_descriptor(factory, 1), nullptr);
    const clap_plugin_descriptor* d = factory->get_plugin_descriptor(factory, 0);
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->id, kClapPluginId);
    EXPECT_STREQ(d->name, "Morvox");
    EXPECT_STREQ(d->vendor, "Morvox");
    EXPECT_STREQ(d->version, MORVOX_VERSION);
    EXPECT_STREQ(d->url, "https://morvox.dev/");
    std::vector<std::string> features;
    for (const char* const* f = d->features; *f; ++f)
        features.emplace_back(*f);
    EXPECT_EQ(features, (std::vector<std::string>{"audio-effect", "filter", "compressor", "mono"}));

    // Only its own id, exactly.
    clap_host host{};
    host.clap_version = kClapVersion;
    for (const char* other : {"dev.morvox.morvox2", "dev.morvox", "", static_cast<const char*>(nullptr)})
        EXPECT_EQ(factory->create_plugin(factory, &host, other), nullptr) << (other ? other : "null");
    host.clap_version = {0, 9, 0};
    EXPECT_EQ(factory->create_plugin(factory, &host, kClapPluginId), nullptr) << "a development-era host";

    ClapInstance instance(module());
    ASSERT_TRUE(instance.ok());
    EXPECT_EQ(instance.plugin()->desc, d);
    const clap_plugin* plugin = instance.plugin();
    EXPECT_EQ(plugin->get_extension(plugin, "clap.note-ports"), nullptr);
    EXPECT_EQ(plugin->get_extension(plugin, "clap.params.x"), nullptr);

    // One mono input and one mono output, a main pair that may share a buffer.
    const clap_plugin_audio_ports* ports = instance.audioPorts();
    ASSERT_NE(ports, nullptr);
    for (const bool isInput : {true, false}) {
        SCOPED_TRACE(isInput ? "input" : "output");
        ASSERT_EQ(ports->count(plugin, isInput), 1u);
        clap_audio_port_info info{};
        ASSERT_TRUE(ports->get(plugin, 0, isInput, &info));
        EXPECT_EQ(info.id, 0u);
        EXPECT_STREQ(info.name, isInput ? "In" : "Out");
        EXPECT_EQ(info.flags, CLAP_AUDIO_PORT_IS_MAIN);
        EXPECT_EQ(info.channel_count, 1u);
        EXPECT_STREQ(info.port_type, "mono");
        EXPECT_EQ(info.in_place_pair, 0u);
        EXPECT_FALSE(ports->get(plugin, 1, isInput, &info));
    }

    // One parameter: Program, a stepped, enumerated, automatable 0 .. 7.
    const clap_plugin_params* params = instance.params();
    ASSERT_NE(params, nullptr);
    ASSERT_EQ(params->count(plugin), 1u);
    clap_param_info info{};
    ASSERT_TRUE(params->get_info(plugin, 0, &info));
    EXPECT_EQ(info.id, 0u);
    EXPECT_EQ(info.flags, CLAP_PARAM_IS_STEPPED | CLAP_PARAM_IS_ENUM | CLAP_PARAM_IS_AUTOMATABLE);
    EXPECT_STREQ(info.name, "Program");
    EXPECT_STREQ(info.module, "");
    EXPECT_EQ(info.min_value, 0.0);
    EXPECT_EQ(info.max_value, 7.0);
    EXPECT_EQ(info.default_value, 0.0);
    EXPECT_FALSE(params->get_info(plugin, 1, &info));
    EXPECT_EQ(instance.program(), 0.0);
    double value = 0.0;
    EXPECT_FALSE(params->get_value(plugin, 1, &value));
}

TEST(Clap, ParameterTextsBothWays)
{
    ClapInstance instance(module());
    ASSERT_TRUE(instance.ok());
    const clap_plugin* plugin = instance.plugin();
    const clap_plugin_params* params = instance.params();
    auto text = [&](double value, std::uint32_t capacity = 64) -> std::string {
        char buffer[64];
        std::memset(buffer, 'x', sizeof buffer);
        if (!params->value_to_text(plugin, 0, value, buffer, capacity))
            return "(false)";
        return buffer;
    };
    auto parse = [&](const char* t) -> double {
        double value = -1.0;
        return params->text_to_value(plugin, 0, t, &value) ? value : -1.0;
    };
    for (int program = 0; program < kProgramCount; ++program) {
        const char* name = kBuiltInPrograms[program].name;
        EXPECT_EQ(text(program), name);
        EXPECT_EQ(parse(name), program);
        const char digit[2] = {static_cast<char>('0' + program), '\0'};
        EXPECT_EQ(parse(digit), program);
    }
    // Values that are no index name the program they select.
    EXPECT_EQ(text(2.7), "Almis_NoDRC");
    EXPECT_EQ(text(4.5), "Just_DRC");
    EXPECT_EQ(text(-3.0), "None");
    EXPECT_EQ(text(99.0), "Tikku_DRC");
    EXPECT_EQ(text(kNaN), "(false)");
    EXPECT_EQ(text(std::numeric_limits<double>::infinity()), "Tikku_DRC");
    EXPECT_EQ(text(-std::numeric_limits<double>::infinity()), "None");
    // A short buffer gets as much as fits, zero-terminated.
    EXPECT_EQ(text(1, 5), "Vexo");
    EXPECT_EQ(text(1, 1), "");
    EXPECT_EQ(text(1, 0), "(false)");
    for (const char* unknown : {"", "none", " None", "None ", "8", "-1", "1.0", "Vexor"})
        EXPECT_EQ(parse(unknown), -1.0) << '"' << unknown << '"';
    char buffer[16];
    double value = 0.0;
    EXPECT_FALSE(params->value_to_text(plugin, 1, 0.0, buffer, sizeof buffer));
    EXPECT_FALSE(params->text_to_value(plugin, 1, "None", &value));
    EXPECT_FALSE(params->text_to_value(plugin, 0, nullptr, &value));
}

TEST(Clap, LatencyIsTheProgramsAndChangesThroughARestart)
{
    ClapInstance instance(module());
    ASSERT_TRUE(instance.ok());
    // Inactive, for hosts that ask then: the program's delay.
    for (int program = 0; program < kProgramCount; ++program) {
        instance.flush(change(0, program));
        EXPECT_EQ(instance.reportedLatency(), static_cast<std::uint32_t>(delayOf(program)));
    }
    // The host last heard 541 and activates with program 0: told.
    instance.flush(change(0, 0));
    ASSERT_TRUE(instance.activate(kRate, 1024));
    EXPECT_EQ(instance.latencyChanges(), 1);
    ASSERT_TRUE(instance.startProcessing());
    EXPECT_EQ(instance.reportedLatency(), 475u);
    std::vector<float> in(1024, 0.1f), out(1024);

    // A change within the same delay needs nothing of the host.
    instance.process(in.data(), out.data(), 256, change(10, 3));
    EXPECT_EQ(instance.restartRequests(), 0);
    // One that needs the other delay asks for one restart; the delay
    // stays what the host was given until then.
    instance.process(in.data(), out.data(), 256, change(10, 5));
    instance.process(in.data(), out.data(), 256, change(10, 6));
    EXPECT_EQ(instance.restartRequests(), 1);
    EXPECT_EQ(instance.reportedLatency(), 475u);
    EXPECT_EQ(instance.latencyChanges(), 1);
    instance.stopProcessing();
    instance.deactivate();
    ASSERT_TRUE(instance.activate(kRate, 1024));
    EXPECT_EQ(instance.latencyChanges(), 2) << "told from inside activate";
    EXPECT_EQ(instance.reportedLatency(), 541u);

    // A flush while active works the same, once per activation.
    instance.flush(change(0, 0));
    instance.flush(change(0, 1));
    EXPECT_EQ(instance.restartRequests(), 2);
    // There and back before the restart: the delay is the same again, so
    // the host is not told of a change.
    instance.flush(change(0, 7));
    instance.deactivate();
    ASSERT_TRUE(instance.activate(kRate, 1024));
    EXPECT_EQ(instance.latencyChanges(), 2);
    EXPECT_EQ(instance.reportedLatency(), 541u);
}

std::vector<unsigned char> stateOf(std::uint32_t version, std::uint32_t program, const char* tag = "Mrvx")
{
    std::vector<unsigned char> bytes(tag, tag + 4);
    for (std::uint32_t word : {version, program})
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<unsigned char>(word >> (8 * i)));
    return bytes;
}

TEST(Clap, StateSavesAndLoadsTheProgram)
{
    ClapInstance saved(module());
    ASSERT_TRUE(saved.ok());
    saved.flush(change(0, 6));
    std::vector<unsigned char> bytes, again;
    ASSERT_TRUE(saved.save(&bytes, 1));  // a host that takes one byte a call
    EXPECT_EQ(bytes, stateOf(1, 6));
    ASSERT_TRUE(saved.save(&again));
    EXPECT_EQ(again, bytes);
    EXPECT_FALSE(saved.save(&again, SIZE_MAX, true)) << "a stream that fails";

    // Into a fresh instance, a byte a call: the value at once, the host
    // told to re-read it, and the program's sound from the first block.
    ClapInstance loaded(module());
    ASSERT_TRUE(loaded.ok());
    ASSERT_TRUE(loaded.load(bytes, 1));
    EXPECT_EQ(loaded.program(), 6.0);
    EXPECT_EQ(loaded.valueRescans(), 1);
    EXPECT_EQ(loaded.reportedLatency(), 541u);
    ASSERT_TRUE(loaded.save(&again));
    EXPECT_EQ(again, bytes);
    ASSERT_TRUE(loaded.load(bytes));
    EXPECT_EQ(loaded.valueRescans(), 1) << "no rescan when nothing changed";
    ASSERT_TRUE(loaded.activate(kRate, 4096) && loaded.startProcessing());
    const auto input = voiceLike(8000, kRate, 0.5, 2);
    std::vector<float> got(input.size());
    loaded.process(input.data(), got.data(), 4000);

    // While processing: from the next block on, with a restart request
    // for the other delay.
    ASSERT_TRUE(loaded.load(stateOf(1, 2)));
    EXPECT_EQ(loaded.program(), 2.0);
    EXPECT_EQ(loaded.restartRequests(), 1);
    loaded.process(input.data() + 4000, got.data() + 4000, 4000);
    expectSameBits(got, vst2Output({flushTo(6), block(4000), flushTo(2), block(4000)}, input));
}

TEST(Clap, StatesNotOfThisFormatAreRefusedAndChangeNothing)
{
    ClapInstance instance(module());
    ASSERT_TRUE(instance.ok());
    instance.flush(change(0, 3));
    const auto good = stateOf(1, 5);
    struct Case {
        std::string what;
        std::vector<unsigned char> bytes;
        bool failing;
    };
    std::vector<Case> cases = {
        {"another version", stateOf(2, 5), false},
        {"version 0", stateOf(0, 5), false},
        {"another plug-in's tag", stateOf(1, 5, "Mrvy"), false},
        {"program 8", stateOf(1, 8), false},
        {"program 2^32 - 1", stateOf(1, 0xffffffffu), false},
        {"a byte too many", good, false},
        {"a read error after the state", good, true},
    };
    cases[5].bytes.push_back(0);
    for (std::size_t length = 0; length < good.size(); ++length)
        cases.push_back({"truncated to " + std::to_string(length) + " bytes",
                         std::vector<unsigned char>(good.begin(), good.begin() + static_cast<long>(length)), false});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(instance.load(c.bytes, 5, c.failing));
        EXPECT_EQ(instance.program(), 3.0);
    }
    EXPECT_EQ(instance.valueRescans(), 0);
    EXPECT_EQ(instance.reportedLatency(), 475u);
    // And the instance plays program 3 as before.
    ASSERT_TRUE(instance.activate(kRate, 4096) && instance.startProcessing());
    const auto input = voiceLike(3000, kRate, 0.5, 6);
    std::vector<float> got(input.size());
    instance.process(input.data(), got.data(), 3000);
    expectSameBits(got, vst2Output({flushTo(3), block(3000)}, input));
}

TEST(Clap, CallsInTheWrongStateFailAndChangeNothing)
{
    const clap_plugin_factory* factory = module().factory();
    ASSERT_NE(factory, nullptr);
    clap_host host{};
    host.clap_version = kClapVersion;
    const clap_plugin* plugin = factory->create_plugin(factory, &host, kClapPluginId);
    ASSERT_NE(plugin, nullptr);
    const auto* params = static_cast<const clap_plugin_params*>(plugin->get_extension(plugin, CLAP_EXT_PARAMS));
    const auto* state = static_cast<const clap_plugin_state*>(plugin->get_extension(plugin, CLAP_EXT_STATE));
    ASSERT_NE(params, nullptr);
    ASSERT_NE(state, nullptr);
    std::vector<float> in(64, 0.25f), out(64);
    float* inputs[2] = {in.data(), in.data()};
    float* outputs[2] = {out.data(), out.data()};
    clap_audio_buffer input = {inputs, nullptr, 1, 0, 0};
    clap_audio_buffer output = {outputs, nullptr, 1, 0, 0};
    clap_process block = {-1, 64, nullptr, &input, &output, 1, 1, nullptr, nullptr};

    // Created, not initialised: no activation, no state; a host without
    // any extension is fine.
    EXPECT_FALSE(plugin->activate(plugin, kRate, 1, 64));
    EXPECT_FALSE(plugin->start_processing(plugin));
    EXPECT_EQ(plugin->process(plugin, &block), CLAP_PROCESS_ERROR);
    const clap_ostream noSink = {nullptr,
                                 [](const clap_ostream*, const void*, std::uint64_t) -> std::int64_t { return -1; }};
    EXPECT_FALSE(state->save(plugin, &noSink));
    ASSERT_TRUE(plugin->init(plugin));
    EXPECT_FALSE(plugin->init(plugin));

    // Inactive: nothing of the audio side; activate refuses what is no
    // sample rate and block sizes that cannot be.
    plugin->reset(plugin);
    plugin->stop_processing(plugin);
    EXPECT_FALSE(plugin->start_processing(plugin));
    EXPECT_EQ(plugin->process(plugin, &block), CLAP_PROCESS_ERROR);
    struct Activation {
        double rate;
        std::uint32_t maxFrames;
    };
    for (const Activation& a : {Activation{0.0, 64}, Activation{-48000.0, 64}, Activation{kNaN, 64},
                                Activation{std::numeric_limits<double>::infinity(), 64}, Activation{kRate, 0},
                                Activation{kRate, 0x80000000u}})
        EXPECT_FALSE(plugin->activate(plugin, a.rate, 1, a.maxFrames)) << a.rate << ", " << a.maxFrames;
    ASSERT_TRUE(plugin->activate(plugin, 1234.5678, 1, 64));
    EXPECT_FALSE(plugin->activate(plugin, kRate, 1, 64));

    // Active, not processing: no block.
    EXPECT_EQ(plugin->process(plugin, &block), CLAP_PROCESS_ERROR);
    ASSERT_TRUE(plugin->start_processing(plugin));
    EXPECT_FALSE(plugin->start_processing(plugin));
    EXPECT_EQ(plugin->process(plugin, &block), CLAP_PROCESS_CONTINUE);

    // Processing: blocks that are not what was promised.
    struct BadBlock {
        const char* what;
        void (*spoil)(clap_process&, clap_audio_buffer&, clap_audio_buffer&);
    };
    const BadBlock bad[] = {
        {"more frames than the maximum", [](auto& p, auto&, auto&) { p.frames_count = 65; }},
        {"no input buffers", [](auto& p, auto&, auto&) { p.audio_inputs = nullptr; }},
        {"no output port", [](auto& p, auto&, auto&) { p.audio_outputs_count = 0; }},
        {"two input channels", [](auto&, auto& i, auto&) { i.channel_count = 2; }},
        {"no output channel", [](auto&, auto&, auto& o) { o.channel_count = 0; }},
        {"64-bit samples only", [](auto&, auto& i, auto&) { i.data32 = nullptr; }},
    };
    for (const auto& b : bad) {
        clap_process spoilt = block;
        clap_audio_buffer spoiltIn = input, spoiltOut = output;
        spoilt.audio_inputs = &spoiltIn;
        spoilt.audio_outputs = &spoiltOut;
        b.spoil(spoilt, spoiltIn, spoiltOut);
        EXPECT_EQ(plugin->process(plugin, &spoilt), CLAP_PROCESS_ERROR) << b.what;
    }
    // A block of no frames needs no buffers.
    clap_process empty = {-1, 0, nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr};
    EXPECT_EQ(plugin->process(plugin, &empty), CLAP_PROCESS_CONTINUE);

    // Deactivated without a stop, which CLAP allows: inactive again.
    plugin->deactivate(plugin);
    EXPECT_EQ(plugin->process(plugin, &block), CLAP_PROCESS_ERROR);
    EXPECT_FALSE(plugin->start_processing(plugin));
    ASSERT_TRUE(plugin->activate(plugin, kRate, 1, 64));
    ASSERT_TRUE(plugin->start_processing(plugin));
    // Destroyed while processing: everything is freed (the sanitizer
    // builds check it).
    plugin->destroy(plugin);
}

TEST(Clap, ProcessAllocatesNothing)
{
    if (!allocationHooksActive())
        GTEST_SKIP() << "the sanitizer owns the allocator";
    auto clap = runningInstance();
    ASSERT_NE(clap, nullptr);
    const auto input = voiceLike(20000, kRate, 0.5, 5);
    std::vector<float> out(input.size());
    std::vector<ClapEvents> events;
    for (int round = 0; round < 24; ++round)
        events.push_back({paramValueEvent(static_cast<std::uint32_t>(round * 37), round % kProgramCount),
                          paramValueEvent(static_cast<std::uint32_t>(round * 53), kNaN)});
    const ClapEvents flushed = change(0, 4);
    const AllocationCounter counter;
    std::size_t done = 0;
    for (int round = 0; round < 24; ++round) {
        const auto n = static_cast<std::uint32_t>((round * 397) % 1500);
        clap->process(input.data() + done, out.data() + done, n, events[static_cast<std::size_t>(round)],
                      round % 3 == 0 ? 1u : 0u);
        done += n;
        if (round % 5 == 4) {
            clap->reset();
            clap->stopProcessing();
            clap->flush(flushed);
            clap->startProcessing();
        }
    }
    EXPECT_EQ(counter.calls(), 0);
    EXPECT_GT(clap->restartRequests(), 0);
}

TEST(Clap, CreateWithoutMemoryAnswersNullAndLeaksNothing)
{
    if (!allocationHooksActive())
        GTEST_SKIP() << "the sanitizer owns the allocator";
    const clap_plugin_factory* factory = module().factory();
    ASSERT_NE(factory, nullptr);
    clap_host host{};
    host.clap_version = kClapVersion;
    {
        const AllocationCounter counter;
        failThreadAllocationAfter(0);
        const clap_plugin* plugin = factory->create_plugin(factory, &host, kClapPluginId);
        failThreadAllocationAfter(-1);
        EXPECT_EQ(plugin, nullptr);
        EXPECT_EQ(counter.liveBlocks(), 0);
    }
    const AllocationCounter counter;
    const clap_plugin* plugin = factory->create_plugin(factory, &host, kClapPluginId);
    ASSERT_NE(plugin, nullptr);
    ASSERT_TRUE(plugin->init(plugin));
    ASSERT_TRUE(plugin->activate(plugin, kRate, 1, 512));
    EXPECT_EQ(counter.calls(), 1) << "the instance is one block, allocated by create_plugin";
    plugin->deactivate(plugin);
    plugin->destroy(plugin);
    EXPECT_EQ(counter.liveBlocks(), 0);
}

TEST(Clap, MainThreadCallsWhileTheAudioThreadProcesses)
{
    // State loads and saves, values, texts and the latency on one thread,
    // blocks with program changes on another, as hosts do: every answer is
    // one of the programs, every saved state loads, and (under the thread
    // sanitizer) nothing races.
    auto clap = runningInstance();
    ASSERT_NE(clap, nullptr);
    std::atomic<bool> done{false};
    std::thread audio([&] {
        std::vector<float> in(512, 0.2f), out(512);
        for (int block = 0; block < 400; ++block)
            clap->process(in.data(), out.data(), 512, change(static_cast<std::uint32_t>(block % 512), block % 8));
        done = true;
    });
    int loads = 0;
    for (std::uint32_t round = 0; !done || round < 50; ++round) {
        ASSERT_TRUE(clap->load(stateOf(1, round % 8)));
        std::vector<unsigned char> bytes;
        ASSERT_TRUE(clap->save(&bytes));
        ASSERT_TRUE(clap->load(bytes));
        const double program = clap->program();
        EXPECT_TRUE(program >= 0.0 && program <= 7.0 && program == std::floor(program)) << program;
        const std::uint32_t latency = clap->reportedLatency();
        EXPECT_TRUE(latency == 475u || latency == 541u) << latency;
        ++loads;
    }
    audio.join();
    EXPECT_GT(loads, 0);
}

}  // namespace
}  // namespace morvox::test

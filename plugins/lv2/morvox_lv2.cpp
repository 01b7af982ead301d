// The LV2 front end: one mono instance of the engine behind LV2's C
// interface. The bundle's morvox.ttl describes the ports below; hosts run
// one instance per channel.
//
// The program is a control input port. run() compares it with the value it
// saw last and, when it selects another program, asks the engine for that
// program before processing, so a new value takes effect at the start of
// the run call that sees it, as a VST 2 program change before a block does.
// Values are mapped by programForValue (engine/programs.h). The latency
// output port carries the active program's delay in host samples, written
// by every run.
//
// activate and deactivate are the host's resume and suspend: deactivate
// resets the ring, so that audio after the next activate starts from
// silence rather than from what was in flight.
//
// Real-time: run allocates nothing, takes no lock and makes no system call
// (the engine's process, a port read and a port write).
#include <lv2/core/lv2.h>

#include <cstdint>
#include <cstdlib>
#include <new>

#include "engine/engine.h"
#include "engine/programs.h"

namespace morvox::lv2 {

namespace {

/// The plug-in's URI: its name in every host, preset and saved session.
constexpr char kUri[] = "https://morvox.dev/lv2/morvox";

/// Port indices, as in morvox.ttl.
enum Port : std::uint32_t { kInput = 0, kOutput = 1, kProgram = 2, kLatency = 3 };

struct Instance {
    Engine engine;
    const float* input = nullptr;
    float* output = nullptr;
    const float* program = nullptr;
    float* latency = nullptr;
    /// The program the port selected when run last saw it.
    int selected = 0;

    // From the C allocator directly: a failed allocation answers null
    // without going through the C++ exception machinery.
    static void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size); }
    static void operator delete(void* block) noexcept { std::free(block); }
};

LV2_Handle instantiate(const LV2_Descriptor*, double, const char*, const LV2_Feature* const*)
{
    // Any sample rate: the engine works at 4/11 of whatever the host runs.
    return new (std::nothrow) Instance;
}

void connectPort(LV2_Handle handle, std::uint32_t port, void* data)
{
    auto* instance = static_cast<Instance*>(handle);
    switch (port) {
    case kInput:
        instance->input = static_cast<const float*>(data);
        break;
    case kOutput:
        instance->output = static_cast<float*>(data);
        break;
    case kProgram:
        instance->program = static_cast<const float*>(data);
        break;
    case kLatency:
        instance->latency = static_cast<float*>(data);
        break;
    default:
        break;
    }
}

void activate(LV2_Handle) { }

void run(LV2_Handle handle, std::uint32_t sampleCount)
{
    auto* instance = static_cast<Instance*>(handle);
    if (instance->program) {
        const int program = programForValue(*instance->program, instance->selected);
        if (program != instance->selected) {
            instance->engine.requestProgram(program);
            instance->selected = program;
        }
    }
    // LV2 has every port connected before run; with the audio ports left
    // unconnected, run sets the program and the latency and processes
    // nothing.
    if (instance->input && instance->output) {
        constexpr std::uint32_t kMaxCall = 1u << 30;
        for (std::uint32_t done = 0; done < sampleCount;) {
            const std::uint32_t n = sampleCount - done < kMaxCall ? sampleCount - done : kMaxCall;
            instance->engine.process(instance->input + done, instance->output + done, static_cast<int>(n),
                                     Engine::Output::Replace);
            done += n;
        }
    }
    if (instance->latency)
        *instance->latency = static_cast<float>(Engine::latency(instance->selected));
}

void deactivate(LV2_Handle handle)
{
    static_cast<Instance*>(handle)->engine.requestReset();
}

void cleanup(LV2_Handle handle)
{
    delete static_cast<Instance*>(handle);
}

const void* extensionData(const char*)
{
    return nullptr;
}

constexpr LV2_Descriptor kDescriptor = {kUri, instantiate, connectPort, activate,
                                        run,  deactivate,  cleanup,     extensionData};

}  // namespace

}  // namespace morvox::lv2

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(std::uint32_t index)
{
    return index == 0 ? &morvox::lv2::kDescriptor : nullptr;
}

// Loads a plug-in binary, makes one instance, processes a block, closes
// the instance and unloads the binary, over and over, the way a host that
// rescans its plug-ins does. Nothing of a cycle may stay behind: after a
// warm-up, the process's heap in use and its resident size must stay flat
// (a module that keeps a block of its own C++ runtime, such as the
// exception machinery's emergency pool, loses it at every unload). Built a
// second time with LeakSanitizer, one cycle must leave no leak.
//
//   module_cycles vst2|lv2|clap|vst3 BINARY CYCLES
#include <dlfcn.h>
#include <malloc.h>
#if __has_include(<lv2/core/lv2.h>)
#include <lv2/core/lv2.h>
#define MORVOX_HAVE_LV2 1
#endif

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "plugins/clap/clap_interface.h"
#include "plugins/vst2/interface/aeffect.h"
#include "plugins/vst3/vst3_interface.h"

namespace {

std::intptr_t answerVersion(AEffect*, std::int32_t opcode, std::int32_t, std::intptr_t, void*, float)
{
    return opcode == audioMasterVersion ? 2400 : 0;
}

/// One instance of the VST 2 effect through its entry point and descriptor.
bool cycleVst2(void* library, float* in, float* out, int n)
{
    using Entry = AEffect* (*)(audioMasterCallback);
    auto entry = reinterpret_cast<Entry>(dlsym(library, "VSTPluginMain"));
    AEffect* effect = entry ? entry(answerVersion) : nullptr;
    if (!effect)
        return false;
    effect->dispatcher(effect, effSetProgram, 0, 5, nullptr, 0.0f);
    effect->dispatcher(effect, effMainsChanged, 0, 1, nullptr, 0.0f);
    float* inputs[2] = {in, in};
    float* outputs[2] = {out, out + n};
    effect->processReplacing(effect, inputs, outputs, n);
    effect->dispatcher(effect, effMainsChanged, 0, 0, nullptr, 0.0f);
    effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
    return true;
}

/// One instance of the LV2 plug-in through lv2_descriptor.
bool cycleLv2(void* library, const std::string& bundle, float* in, float* out, int n)
{
#if !MORVOX_HAVE_LV2
    (void)library, (void)bundle, (void)in, (void)out, (void)n;
    return false;
#else
    using Entry = const LV2_Descriptor* (*)(std::uint32_t);
    auto entry = reinterpret_cast<Entry>(dlsym(library, "lv2_descriptor"));
    const LV2_Descriptor* descriptor = entry ? entry(0) : nullptr;
    if (!descriptor)
        return false;
    const LV2_Feature* features[] = {nullptr};
    LV2_Handle handle = descriptor->instantiate(descriptor, 48000.0, bundle.c_str(), features);
    if (!handle)
        return false;
    float program = 5.0f, latency = 0.0f;
    descriptor->connect_port(handle, 0, in);
    descriptor->connect_port(handle, 1, out);
    descriptor->connect_port(handle, 2, &program);
    descriptor->connect_port(handle, 3, &latency);
    descriptor->activate(handle);
    descriptor->run(handle, static_cast<std::uint32_t>(n));
    descriptor->deactivate(handle);
    descriptor->cleanup(handle);
    return true;
#endif
}

/// One instance of the CLAP plug-in, from the entry's init to its deinit.
bool cycleClap(void* library, const std::string& binary, float* in, float* out, int n)
{
    using namespace morvox::clap;
    const auto* entry = static_cast<const clap_plugin_entry*>(dlsym(library, "clap_entry"));
    if (!entry || !entry->init(binary.c_str()))
        return false;
    const auto* factory = static_cast<const clap_plugin_factory*>(entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
    clap_host host{};
    host.clap_version = kClapVersion;
    const clap_plugin* plugin = factory ? factory->create_plugin(factory, &host, "dev.morvox.morvox") : nullptr;
    const auto frames = static_cast<std::uint32_t>(n);
    const bool ok = plugin && plugin->init(plugin) && plugin->activate(plugin, 48000.0, 1, frames) &&
        plugin->start_processing(plugin);
    if (ok) {
        float* inputs[1] = {in};
        float* outputs[1] = {out};
        const clap_audio_buffer input = {inputs, nullptr, 1, 0, 0};
        clap_audio_buffer output = {outputs, nullptr, 1, 0, 0};
        const clap_process block = {-1, frames, nullptr, &input, &output, 1, 1, nullptr, nullptr};
        plugin->process(plugin, &block);
        plugin->stop_processing(plugin);
        plugin->deactivate(plugin);
    }
    if (plugin)
        plugin->destroy(plugin);
    entry->deinit();
    return ok;
}

/// One instance of the VST 3 class, from the module's entry to its exit.
bool cycleVst3(void* library, float* in, float* out, int n)
{
    using namespace morvox::vst3;
    auto entry = reinterpret_cast<ModuleEntryProc>(dlsym(library, "ModuleEntry"));
    auto exit = reinterpret_cast<ModuleExitProc>(dlsym(library, "ModuleExit"));
    auto getFactory = reinterpret_cast<GetFactoryProc>(dlsym(library, "GetPluginFactory"));
    if (!entry || !exit || !getFactory || !entry(library))
        return false;
    IPluginFactory* factory = getFactory();
    PClassInfo info{};
    void* object = nullptr;
    const bool created = factory && factory->getClassInfo(0, &info) == kResultOk &&
        factory->createInstance(info.cid, kIComponentIid.bytes, &object) == kResultOk;
    auto* component = static_cast<IComponent*>(object);
    void* processorObject = nullptr;
    const bool ok = created && component->initialize(nullptr) == kResultOk &&
        component->queryInterface(kIAudioProcessorIid.bytes, &processorObject) == kResultOk;
    if (ok) {
        auto* processor = static_cast<IAudioProcessor*>(processorObject);
        ProcessSetup setup = {kRealtime, kSample32, n, 48000.0};
        processor->setupProcessing(&setup);
        component->setActive(1);
        processor->setProcessing(1);
        float* inputs[1] = {in};
        float* outputs[1] = {out};
        AudioBusBuffers input{}, output{};
        input.numChannels = output.numChannels = 1;
        input.channelBuffers32 = inputs;
        output.channelBuffers32 = outputs;
        ProcessData data{};
        data.numSamples = n;
        data.numInputs = data.numOutputs = 1;
        data.inputs = &input;
        data.outputs = &output;
        processor->process(&data);
        processor->setProcessing(0);
        component->setActive(0);
        processor->release();
    }
    if (component) {
        component->terminate();
        component->release();
    }
    if (factory)
        factory->release();
    exit();
    return ok;
}

long residentKilobytes()
{
    long pages = 0, resident = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    return resident * 4;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: module_cycles vst2|lv2|clap|vst3 BINARY CYCLES\n");
        return 2;
    }
    const std::string kind = argv[1];
    const std::string binary = argv[2];
    const long cycles = std::strtol(argv[3], nullptr, 10);
    const std::string bundle = binary.substr(0, binary.find_last_of('/') + 1);
    constexpr int kBlock = 2048;
    std::vector<float> in(kBlock, 0.25f), out(2 * kBlock);

    // The first cycles set up what the process keeps anyway (the loader's
    // own tables, the allocator's arenas).
    const long warmUp = cycles > 20 ? 20 : 0;
    std::size_t heapBefore = 0;
    long residentBefore = 0;
    for (long cycle = 0; cycle < cycles; ++cycle) {
        if (cycle == warmUp) {
            heapBefore = mallinfo2().uordblks;
            residentBefore = residentKilobytes();
        }
        void* library = dlopen(binary.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            std::fprintf(stderr, "module_cycles: %s\n", dlerror());
            return 1;
        }
        const bool ok = kind == "lv2" ? cycleLv2(library, bundle, in.data(), out.data(), kBlock)
            : kind == "clap"          ? cycleClap(library, binary, in.data(), out.data(), kBlock)
            : kind == "vst3"          ? cycleVst3(library, in.data(), out.data(), kBlock)
                                      : cycleVst2(library, in.data(), out.data(), kBlock);
        dlclose(library);
        if (!ok) {
            std::fprintf(stderr, "module_cycles: no %s instance from %s\n", kind.c_str(), binary.c_str());
            return 1;
        }
    }
    if (warmUp == 0)
        return 0;
    const long heapGrowth = static_cast<long>(mallinfo2().uordblks) - static_cast<long>(heapBefore);
    const long residentGrowth = residentKilobytes() - residentBefore;
    std::printf("%s: %ld load/unload cycles after %ld: heap in use %+ld bytes, resident %+ld KB\n", kind.c_str(),
                cycles - warmUp, warmUp, heapGrowth, residentGrowth);
    // Flat: under 16 bytes of heap a cycle (the loader's own bookkeeping
    // moves by a few bytes now and then) and under 1 MB of resident memory
    // in all, where one kept block of the runtime's pool alone is 72 KB a
    // cycle.
    if (heapGrowth > 16 * (cycles - warmUp) || residentGrowth > 1024) {
        std::fprintf(stderr, "module_cycles: memory grows with every load and unload\n");
        return 1;
    }
    return 0;
}

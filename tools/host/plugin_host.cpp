/*
 * Loads a plug-in library, obtains effects from its entry point and drives them through the C
 * function pointers in AEffect. PluginLibrary resolves the entry, instantiate calls it with
 * hostCallback, and a PluginInstance takes over the returned pointer and closes it when destroyed.
 * Declaring the library before its instances gives the right order of destruction.
 */
#include "tools/host/plugin_host.h"

#include <atomic>
#include <cstring>

#include "tools/host/loaded_module.h"

namespace morvox::host {

namespace {

// The version answered during one instantiate call. The callback has no
// context pointer before the effect exists, so it is per thread.
thread_local std::intptr_t tlsHostVersion = 2400;
std::atomic<long> callbackCount{0};

}  // namespace

std::intptr_t hostCallback(AEffect*, std::int32_t opcode, std::int32_t, std::intptr_t, void*, float)
{
    callbackCount.fetch_add(1, std::memory_order_relaxed);
    if (opcode == audioMasterVersion)
        return tlsHostVersion;
    return 0;
}

long hostCallbackCount()
{
    return callbackCount.load();
}

PluginLibrary::PluginLibrary(const std::string& path, const std::string& entryName)
{
    handle_ = openModule(path, error_);
    if (!handle_)
        return;
    if (!entryName.empty()) {
        entry_ = reinterpret_cast<Entry>(moduleSymbol(handle_, entryName.c_str()));
        entryName_ = entryName;
        if (!entry_)
            error_ = path + " does not export " + entryName;
        return;
    }
    // The first name found wins, so a module exporting both is entered through VSTPluginMain.
    for (const char* name : {"VSTPluginMain", "main"}) {
        if (void* symbol = moduleSymbol(handle_, name)) {
            entry_ = reinterpret_cast<Entry>(symbol);
            entryName_ = name;
            return;
        }
    }
    error_ = path + " exports neither VSTPluginMain nor main: not a VST 2 plug-in";
}

PluginLibrary::~PluginLibrary()
{
    if (handle_)
        closeModule(handle_);
}

AEffect* PluginLibrary::instantiate(std::intptr_t hostVersion) const
{
    if (!entry_)
        return nullptr;
    // The version is set just before the entry call and put back to 2400 after it, so callbacks on
    // this thread outside instantiate get 2400.
    tlsHostVersion = hostVersion;
    AEffect* effect = entry_(reinterpret_cast<audioMasterCallback>(&hostCallback));
    tlsHostVersion = 2400;
    return effect;
}

void* PluginLibrary::symbol(const char* name) const
{
    return handle_ ? moduleSymbol(handle_, name) : nullptr;
}

std::intptr_t PluginInstance::dispatch(std::int32_t opcode, std::int32_t index, std::intptr_t value, void* ptr,
                                       float opt) const
{
    return effect_ ? effect_->dispatcher(effect_, opcode, index, value, ptr, opt) : 0;
}

std::intptr_t PluginInstance::close()
{
    if (!effect_)
        return 0;
    std::intptr_t answer = effect_->dispatcher(effect_, effClose, 0, 0, nullptr, 0.0f);
    // Clearing the pointer makes a second close, including the destructor's, return 0 without
    // touching the closed effect.
    effect_ = nullptr;
    return answer;
}

std::string PluginInstance::programName() const
{
    // Zero filling gives an empty name when the effect writes nothing; the spare bytes and the
    // forced terminator below cover a name that fills its field without one.
    char name[kVstMaxProgNameLen + 8] = {};
    dispatch(effGetProgramName, 0, 0, name);
    name[sizeof name - 1] = 0;
    return name;
}

void PluginInstance::setProgramName(const std::string& name) const
{
    std::vector<char> text(name.begin(), name.end());
    text.push_back(0);
    dispatch(effSetProgramName, 0, 0, text.data());
}

std::vector<std::string> PluginInstance::programNames() const
{
    std::vector<std::string> names;
    const int current = program();
    // Reads numPrograms straight from the effect, so unlike dispatch this needs a live instance.
    for (int i = 0; i < effect_->numPrograms; ++i) {
        setProgram(i);
        names.push_back(programName());
    }
    setProgram(current);
    return names;
}

void PluginInstance::processReplacing(const float* in, float* out0, float* out1, int frames) const
{
    // Both input channels point at the same samples. The cast is there because the array holds
    // non-const pointers.
    float* inputs[2] = {const_cast<float*>(in), const_cast<float*>(in)};
    float* outputs[2] = {out0, out1};
    effect_->processReplacing(effect_, inputs, outputs, frames);
}

void PluginInstance::process(const float* in, float* out0, float* out1, int frames) const
{
    float* inputs[2] = {const_cast<float*>(in), const_cast<float*>(in)};
    float* outputs[2] = {out0, out1};
    effect_->process(effect_, inputs, outputs, frames);
}

}  // namespace morvox::host

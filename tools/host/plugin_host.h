// A minimal VST 2 host for tests and command-line tools: it loads a plug-in
// library the way hosts do (dlopen, look up `VSTPluginMain`, then `main`),
// hands it a host callback, and drives the resulting effect only through the
// descriptor's C entries. Nothing here knows the plug-in's C++ classes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "plugins/vst2/interface/aeffect.h"

namespace morvox::host {

/// A loaded plug-in library. Closing the last instance before the library is
/// released is the caller's job (instances keep no reference to it).
class PluginLibrary {
public:
    /// Loads the library at `path`. On failure `ok()` is false and `error()`
    /// says why (file missing, not a library, no entry point). With an
    /// `entryName` only that symbol is taken as the entry point.
    explicit PluginLibrary(const std::string& path, const std::string& entryName = {});
    ~PluginLibrary();
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    bool ok() const { return entry_ != nullptr; }
    const std::string& error() const { return error_; }
    /// Which symbol the entry point was found under.
    const std::string& entryName() const { return entryName_; }

    /// Calls the entry point. `hostVersion` is what the callback answers to
    /// `audioMasterVersion` during the call (0 makes a 2.0 effect refuse).
    AEffect* instantiate(std::intptr_t hostVersion = 2400) const;

    /// Looks up any exported symbol (for tests of the export table).
    void* symbol(const char* name) const;

private:
    void* handle_ = nullptr;
    using Entry = AEffect* (*)(audioMasterCallback);
    Entry entry_ = nullptr;
    std::string entryName_;
    std::string error_;
};

/// One effect instance, driven through its descriptor.
class PluginInstance {
public:
    explicit PluginInstance(AEffect* effect) : effect_(effect) { }
    ~PluginInstance() { close(); }
    PluginInstance(const PluginInstance&) = delete;
    PluginInstance& operator=(const PluginInstance&) = delete;

    AEffect* effect() const { return effect_; }
    std::intptr_t dispatch(std::int32_t opcode, std::int32_t index = 0, std::intptr_t value = 0, void* ptr = nullptr,
                           float opt = 0.0f) const;

    /// effClose; answers what the plug-in answered (1 expected). Idempotent.
    std::intptr_t close();

    void setProgram(int program) const { dispatch(effSetProgram, 0, program); }
    int program() const { return static_cast<int>(dispatch(effGetProgram)); }
    std::string programName() const;
    void setProgramName(const std::string& name) const;
    /// The eight names, found the way hosts do when the effect does not
    /// answer effGetProgramNameIndexed: select each in turn, then go back.
    std::vector<std::string> programNames() const;
    void suspend() const { dispatch(effMainsChanged, 0, 0); }
    void resume() const { dispatch(effMainsChanged, 0, 1); }

    /// Block calls on a mono signal: `in` feeds input channel 0 (and 1), the
    /// result of output channels 0 and 1 is returned in `out0` / `out1`.
    void processReplacing(const float* in, float* out0, float* out1, int frames) const;
    void process(const float* in, float* out0, float* out1, int frames) const;

private:
    AEffect* effect_;
};

/// The host callback used for every instance: answers `audioMasterVersion`
/// with the version given to `PluginLibrary::instantiate`, everything else
/// with 0.
std::intptr_t hostCallback(AEffect* effect, std::int32_t opcode, std::int32_t index, std::intptr_t value, void* ptr,
                           float opt);

/// Number of calls the plug-in made into `hostCallback` so far (all threads).
long hostCallbackCount();

}  // namespace morvox::host

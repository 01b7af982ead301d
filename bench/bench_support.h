// Shared pieces of the benchmarks: the plug-ins' paths, a host-side set-up
// that every VST 2 effect accepts, and the test signal.
#pragma once

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/signals.h"
#include "tools/host/plugin_host.h"

namespace morvox::bench {

inline constexpr double kHostRate = 44100.0;
inline constexpr int kBlockSizes[] = {64, 512, 2048};
/// Repetitions of each program and of the peer, and the seconds each one
/// runs at least; the table reports the fastest. They run interleaved in
/// random order (bench_main.cpp), so that a busy spell of a shared machine
/// falls on every row alike instead of on a few, and many short ones give
/// every row several chances to land in a quiet moment.
inline constexpr int kRepetitions = 12;
inline constexpr double kMinSeconds = 0.1;

/// The plug-in under test: the build's morvox.so unless the command line
/// names another (--plugin); see bench_main.cpp.
std::string& pluginPath();
/// The peer compressor's VST 2 module (--peer).
std::string& peerPath();

/// Opens an instance and runs the host's usual start-up: sample rate, block
/// size, open and resume. Null when the library or the entry point fails.
inline std::unique_ptr<host::PluginInstance> openPrepared(host::PluginLibrary& library, int blockSize)
{
    if (!library.ok())
        return nullptr;
    AEffect* effect = library.instantiate();
    if (!effect)
        return nullptr;
    auto instance = std::make_unique<host::PluginInstance>(effect);
    instance->dispatch(effOpen);
    instance->dispatch(effSetSampleRate, 0, 0, nullptr, static_cast<float>(kHostRate));
    instance->dispatch(effSetBlockSize, 0, blockSize);
    instance->resume();
    return instance;
}

/// Ten seconds of the voice-like test signal at 44.1 kHz, peaking near -4 dB
/// full scale, with loud and quiet syllables: the compressors work on it.
inline const std::vector<float>& voiceSignal()
{
    static const std::vector<float> signal = test::voiceLike(10 * 44100, kHostRate, 0.6, 11);
    return signal;
}

}  // namespace morvox::bench

namespace benchmark {
class State;
}

namespace morvox::bench {

/// Host blocks of state.range(0) samples of the voice signal through one
/// instance of the library's effect with processReplacing; program < 0
/// keeps the effect's own default settings.
void renderBlocks(benchmark::State& state, host::PluginLibrary& library, int program);

}  // namespace morvox::bench

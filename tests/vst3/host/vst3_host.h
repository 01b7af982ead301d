// A small VST 3 host for tests, and for the fixed session that compares two
// builds of morvox.vst3: it loads a bundle the way VST 3 hosts do (the
// binary inside the bundle by dlopen or LoadLibrary, the module entry, the
// factory), creates instances through the factory, drives them only
// through the VST 3 interfaces (plugins/vst3/vst3_interface.h) and counts
// what the plug-in asks of the host.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "plugins/vst3/vst3_interface.h"

namespace morvox::vst3test {

using namespace morvox::vst3;

/// Morvox's parameter ids, as a host learns them from getParameterInfo.
inline constexpr ParamID kProgramParamId = 0;
inline constexpr ParamID kBypassParamId = 1;

/// Morvox's class id, from its four numbers as the host knows them.
Uid morvoxClassId();

/// The binary inside a bundle, for this platform.
std::string bundleBinary(const std::string& bundle);

/// A loaded bundle: the module entered, its factory held; released, exited
/// and unloaded on destruction. Instances must be released before it.
class Vst3Module {
public:
    explicit Vst3Module(const std::string& bundle);
    ~Vst3Module();
    Vst3Module(const Vst3Module&) = delete;
    Vst3Module& operator=(const Vst3Module&) = delete;

    bool ok() const { return factory_ != nullptr; }
    const std::string& error() const { return error_; }
    IPluginFactory* factory() const { return factory_; }
    void* symbol(const char* name) const;

private:
    void* handle_ = nullptr;
    bool entered_ = false;
    IPluginFactory* factory_ = nullptr;
    std::string error_;
};

/// One parameter change: `value` (normalised) of `id` from `offset` on.
struct ParamPoint {
    ParamID id;
    std::int32_t offset;
    double value;
};

/// The host's parameter changes of one block, built from points: one
/// queue per id, in the order the ids first appear.
class ParameterChanges final : public IParameterChanges {
public:
    explicit ParameterChanges(const std::vector<ParamPoint>& points);
    tresult queryInterface(const char* iid, void** object) override;
    uint32 addRef() override { return 1; }
    uint32 release() override { return 1; }
    int32 getParameterCount() override { return static_cast<int32>(queues_.size()); }
    IParamValueQueue* getParameterData(int32 index) override;
    IParamValueQueue* addParameterData(const ParamID*, int32*) override { return nullptr; }

private:
    class Queue final : public IParamValueQueue {
    public:
        explicit Queue(ParamID id) : id_(id) { }
        tresult queryInterface(const char* iid, void** object) override;
        uint32 addRef() override { return 1; }
        uint32 release() override { return 1; }
        ParamID getParameterId() override { return id_; }
        int32 getPointCount() override { return static_cast<int32>(points_.size()); }
        tresult getPoint(int32 index, int32* offset, ParamValue* value) override;
        tresult addPoint(int32, ParamValue, int32*) override { return kResultFalse; }
        std::vector<std::pair<int32, double>> points_;

    private:
        ParamID id_;
    };
    std::vector<Queue> queues_;
};

/// A byte stream over a vector: reads give at most `chunk` bytes a call
/// (answering kResultOk for a short read, as hosts' streams do), writes
/// take at most `chunk`; `failing` answers errors for every write and for
/// reads past the end.
class MemoryStream final : public IBStream {
public:
    explicit MemoryStream(std::vector<unsigned char> bytes = {}, std::size_t chunk = SIZE_MAX, bool failing = false)
        : bytes_(std::move(bytes)), chunk_(chunk), failing_(failing)
    { }
    tresult queryInterface(const char* iid, void** object) override;
    uint32 addRef() override { return 1; }
    uint32 release() override { return 1; }
    tresult read(void* buffer, int32 bytes, int32* bytesRead) override;
    tresult write(void* buffer, int32 bytes, int32* bytesWritten) override;
    tresult seek(int64 position, int32 mode, int64* result) override;
    tresult tell(int64* position) override;

    const std::vector<unsigned char>& bytes() const { return bytes_; }
    std::size_t position() const { return position_; }
    void rewind() { position_ = 0; }

private:
    std::vector<unsigned char> bytes_;
    std::size_t position_ = 0;
    std::size_t chunk_;
    bool failing_;
};

/// One instance: created through the factory, initialised, with a
/// component handler of this host that counts restart requests. Its
/// destructor stops, deactivates, terminates and releases as far as
/// needed.
class Vst3Instance {
public:
    explicit Vst3Instance(const Vst3Module& module);
    ~Vst3Instance();
    Vst3Instance(const Vst3Instance&) = delete;
    Vst3Instance& operator=(const Vst3Instance&) = delete;

    /// Created, initialised, and answering every interface Morvox has.
    bool ok() const { return ok_; }
    IComponent* component() const { return component_; }
    IAudioProcessor* processor() const { return processor_; }
    IEditController* controller() const { return controller_; }
    IUnitInfo* units() const { return units_; }

    /// setupProcessing, setActive(true), setProcessing(true): true when
    /// each answered kResultOk.
    bool start(double sampleRate = 48000.0, int32 maxSamples = 8192);
    /// setProcessing(false), setActive(false).
    void stop();
    /// stop and start again at the rate and size of the last start.
    bool restart();

    /// One block of n samples from `in` into `out` (which may be the same
    /// buffer) with parameter changes. The output silence flags are preset
    /// to "silent"; `outputSilent` receives what the plug-in left there.
    tresult process(const float* in, float* out, int32 n, const std::vector<ParamPoint>& points = {},
                    bool* outputSilent = nullptr);
    /// A block of no samples and no buffers, carrying changes.
    tresult flush(const std::vector<ParamPoint>& points);

    /// The component state through a fresh stream; empty when getState
    /// failed.
    std::vector<unsigned char> save();
    /// setState, then setComponentState from the stream's start, as hosts
    /// load a state: kResultOk only when both answered so.
    tresult load(const std::vector<unsigned char>& bytes, std::size_t chunk = SIZE_MAX);

    int restartRequests() const { return restartRequests_.load(); }
    int lastRestartFlags() const { return lastRestartFlags_.load(); }
    /// Makes the handler restart the plug-in from inside restartComponent,
    /// as some hosts do: stop, start, and read the delay.
    void restartInsideRequests(bool on) { restartInside_ = on; }
    std::uint32_t delayReadInsideRequest() const { return delayInside_; }

private:
    class Handler final : public IComponentHandler {
    public:
        explicit Handler(Vst3Instance& owner) : owner_(owner) { }
        tresult queryInterface(const char* iid, void** object) override;
        uint32 addRef() override { return ++references_; }
        uint32 release() override { return --references_; }
        tresult beginEdit(ParamID) override { return kResultOk; }
        tresult performEdit(ParamID, ParamValue) override { return kResultOk; }
        tresult endEdit(ParamID) override { return kResultOk; }
        tresult restartComponent(int32 flags) override;
        std::atomic<uint32> references_{0};

    private:
        Vst3Instance& owner_;
    };

    Handler handler_{*this};
    IComponent* component_ = nullptr;
    IAudioProcessor* processor_ = nullptr;
    IEditController* controller_ = nullptr;
    IUnitInfo* units_ = nullptr;
    bool ok_ = false;
    bool active_ = false;
    double sampleRate_ = 48000.0;
    int32 maxSamples_ = 8192;
    std::atomic<int> restartRequests_{0};
    std::atomic<int> lastRestartFlags_{0};
    bool restartInside_ = false;
    std::uint32_t delayInside_ = 0;
};

// --- The fixed session ----------------------------------------------------------

/// A host's action in a session.
struct SessionStep {
    enum Kind {
        Block,     // `frames` samples with `points`
        Flush,     // a block of no samples with `points`
        Restart,   // setProcessing(false), setActive(false), setActive(true), setProcessing(true)
        SetParam,  // setParamNormalized of each point's id and value (offsets unused)
    } kind;
    std::int32_t frames = 0;
    std::vector<ParamPoint> points;
    /// Input and output share one buffer.
    bool inPlace = false;
};

inline constexpr std::int32_t kSessionMaxSamples = 8192;

/// Every program, blocks of 0 to 8192 samples, program changes at offset
/// 0, inside blocks, several in a block, values anywhere in a program's
/// band, outside 0 .. 1 and NaN, through blocks, flushes and the
/// controller, restarts, bypass on and off, shared buffers. Drawn from a
/// fixed integer generator: the same on every platform.
std::vector<SessionStep> fixedSession();
std::size_t sessionFrames(const std::vector<SessionStep>& steps);

/// The session's input signal: the CLAP session's (tests/clap/host), the
/// same bit for bit on every platform.
std::vector<float> sessionInput(std::size_t length);

/// Plays `steps` on a started instance; `output` receives every sample.
/// False when a call fails.
bool playSession(Vst3Instance& instance, const std::vector<SessionStep>& steps, const std::vector<float>& input,
                 std::vector<float>& output);

}  // namespace morvox::vst3test

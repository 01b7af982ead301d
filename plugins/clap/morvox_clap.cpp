// The CLAP front end: one mono instance of the engine behind the CLAP
// interface (clap_interface.h), in the module morvox.clap, which exports
// `clap_entry` and nothing else.
//
// What a host sees: the plug-in "Morvox" with one mono input and one mono
// output that may share a buffer, and one parameter, "Program": stepped and
// enumerated, 0 .. 7, automatable, its texts the program names. Values that
// are no program index are mapped by programForValue (engine/programs.h),
// as the LV2 front end maps its port: the nearest index, halves up, clamped
// to 0 .. 7; NaN and infinities keep the program.
//
// Program changes and block boundaries. The engine changes programs only at
// the start of a block (a change resets its ring), so a parameter change
// takes effect at the first block start at or after its time: a change at
// offset 0 acts from the start of the block it comes with, exactly as a
// VST 2 program change before that block; a change later inside the block
// acts from the start of the next block, as a VST 2 program change between
// the two. The block itself is never cut, so the engine sees the host's
// blocks as they are. Events apply in list order: each one at offset 0
// selects its program for this block, and the list's last event decides
// the program from the next block on (a NaN keeps what the ones before it
// chose); a value that selects the program already playing changes nothing
// and does not reset the ring (hosts repeat automation values). A change
// through params.flush, or a state load, takes effect at the start of the
// next block.
//
// Delay. latency.get answers the delay of the program selected at the last
// activate (475 or 541 samples at the host rate, Engine::latency), which
// CLAP lets change only while the plug-in is being activated. A program
// change that needs the other delay asks the host for a restart
// (request_restart, once per activation); the next activate takes the new
// delay and calls the host's latency.changed from inside activate when it
// differs from what the host was told before. A host that never restarts
// keeps the delay it was given while the sound moves by 66 samples.
//
// Life cycle and threads. The instance is allocated whole, engine
// included, by create_plugin; nothing else allocates. reset and deactivate
// clear the ring, as the VST 2 module's suspend does. process,
// start_processing, stop_processing, reset and params.flush while active
// make no allocation, take no lock and make no system call; process calls
// the host only for a restart request. A call in the wrong state fails (a
// false, a CLAP_PROCESS_ERROR, or nothing) and changes nothing. The
// parameter's value is one atomic word, so get_value, state.save and
// state.load may run on the main thread while the audio thread processes;
// the audio side hands a changed value to the engine at its next block.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/engine.h"
#include "engine/programs.h"
#include "plugins/clap/clap_interface.h"

namespace morvox::clap {

namespace {

/// The plug-in's id: the name hosts store in sessions and presets. It
/// never changes from version to version.
constexpr char kPluginId[] = "dev.morvox.morvox";
constexpr clap_id kProgramParam = 0;
constexpr clap_id kMainPort = 0;

constexpr const char* kFeatures[] = {CLAP_PLUGIN_FEATURE_AUDIO_EFFECT, CLAP_PLUGIN_FEATURE_FILTER,
                                     CLAP_PLUGIN_FEATURE_COMPRESSOR, CLAP_PLUGIN_FEATURE_MONO, nullptr};

constexpr clap_plugin_descriptor kDescriptor = {
    kClapVersion,
    kPluginId,
    "Morvox",
    "Morvox",
    "https://morvox.dev/",
    "",
    "",
    MORVOX_VERSION,
    "A voice effect: colours a voice as one of three characters and evens out its loudness. Mono; "
    "pick one of eight programs.",
    kFeatures,
};

// The saved state, 12 bytes: the tag "Mrvx", the format version and the
// program index, both as 32-bit little-endian unsigned integers. A state
// of any other length, tag or version, or with a program out of range, is
// refused.
constexpr unsigned char kStateTag[4] = {'M', 'r', 'v', 'x'};
constexpr std::uint32_t kStateVersion = 1;
constexpr std::size_t kStateSize = 12;

void putLittleEndian(std::uint32_t value, unsigned char* bytes)
{
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<unsigned char>(value >> (8 * i));
}

std::uint32_t getLittleEndian(const unsigned char* bytes)
{
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value |= static_cast<std::uint32_t>(bytes[i]) << (8 * i);
    return value;
}

/// Copies `text` into a host's buffer of `capacity` bytes, cut short when
/// it does not fit (the program names are ASCII, so any cut is on a
/// character boundary).
void copyText(const char* text, char* buffer, std::size_t capacity)
{
    const std::size_t length = std::min(std::strlen(text), capacity - 1);
    std::memcpy(buffer, text, length);
    buffer[length] = '\0';
}

enum class Stage { Created, Inactive, Active, Processing };

class Instance {
public:
    explicit Instance(const clap_host* host) noexcept;

    const clap_plugin* plugin() const noexcept { return &plugin_; }

    // From the host, through the C tables below.
    bool init() noexcept;
    void destroy() noexcept;
    bool activate(double sampleRate, std::uint32_t maxFrames) noexcept;
    void deactivate() noexcept;
    bool startProcessing() noexcept;
    void stopProcessing() noexcept;
    void reset() noexcept;
    std::int32_t process(const clap_process& block) noexcept;
    double program() const noexcept { return program_.load(std::memory_order_acquire); }
    void flush(const clap_input_events* events) noexcept;
    std::uint32_t latency() noexcept;
    bool save(const clap_ostream& stream) const noexcept;
    bool load(const clap_istream& stream) noexcept;

    // From the C allocator directly: a failed allocation answers null
    // without going through the C++ exception machinery.
    static void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size); }
    static void operator delete(void* block) noexcept { std::free(block); }

private:
    bool active() const noexcept
    {
        const Stage stage = stage_.load(std::memory_order_acquire);
        return stage == Stage::Active || stage == Stage::Processing;
    }
    /// The program a list event selects, when it is a value of the Program
    /// parameter (the core event space, a whole PARAM_VALUE event, the
    /// parameter's id), a value that is no program keeping `current`;
    /// false for every other event.
    bool programEvent(const clap_event_header* event, int current, int* program) const noexcept;
    /// Makes `program` the parameter's value, and asks for a restart when
    /// it needs another delay than the one the host was given at activate.
    void select(int program) noexcept;
    /// Hands the parameter's value to the engine, which takes it at the
    /// start of its next process call. [audio]
    void handToEngine() noexcept;
    /// Runs the engine over the block's n samples; a constant input is
    /// read from its first sample only.
    void render(const float* input, bool constantInput, float* output, std::uint32_t n) noexcept;

    clap_plugin plugin_;
    const clap_host* host_;
    const clap_host_params* hostParams_ = nullptr;
    const clap_host_latency* hostLatency_ = nullptr;
    std::atomic<Stage> stage_{Stage::Created};
    /// The Program parameter, as the host sees it.
    std::atomic<int> program_{0};
    /// The program last handed to the engine. [audio]
    int engineProgram_ = 0;
    /// Frames per block at most, from activate.
    std::uint32_t maxFrames_ = 0;
    /// The delay given at activate, and the one the host last heard of
    /// (-1: none yet). [main]
    std::atomic<int> activeLatency_{0};
    int announcedLatency_ = -1;
    std::atomic<bool> restartRequested_{false};
    Engine engine_;
    /// An input channel that the host marks constant, spelled out; blocks
    /// longer than this go to the engine in pieces of this length, which
    /// is how the engine cuts them itself.
    float constantInput_[Engine::kMaxPiece];
};

static_assert(std::atomic<Stage>::is_always_lock_free && std::atomic<int>::is_always_lock_free &&
              std::atomic<bool>::is_always_lock_free);

Instance* instanceOf(const clap_plugin* plugin) noexcept
{
    return plugin ? static_cast<Instance*>(plugin->plugin_data) : nullptr;
}

// --- The C tables -----------------------------------------------------------

std::uint32_t portCount(const clap_plugin*, bool) noexcept
{
    return 1;
}

bool portInfo(const clap_plugin*, std::uint32_t index, bool isInput, clap_audio_port_info* info) noexcept
{
    if (index != 0 || !info)
        return false;
    std::memset(info, 0, sizeof *info);
    info->id = kMainPort;
    copyText(isInput ? "In" : "Out", info->name, sizeof info->name);
    info->flags = CLAP_AUDIO_PORT_IS_MAIN;
    info->channel_count = 1;
    info->port_type = CLAP_PORT_MONO;
    info->in_place_pair = kMainPort;  // the port of the same id on the other side
    return true;
}

constexpr clap_plugin_audio_ports kAudioPorts = {portCount, portInfo};

std::uint32_t paramCount(const clap_plugin*) noexcept
{
    return 1;
}

bool paramInfo(const clap_plugin*, std::uint32_t index, clap_param_info* info) noexcept
{
    if (index != 0 || !info)
        return false;
    std::memset(info, 0, sizeof *info);
    info->id = kProgramParam;
    info->flags = CLAP_PARAM_IS_STEPPED | CLAP_PARAM_IS_ENUM | CLAP_PARAM_IS_AUTOMATABLE;
    copyText("Program", info->name, sizeof info->name);
    info->min_value = 0.0;
    info->max_value = kProgramCount - 1;
    info->default_value = 0.0;
    return true;
}

bool paramValue(const clap_plugin* plugin, clap_id id, double* value) noexcept
{
    const Instance* instance = instanceOf(plugin);
    if (!instance || id != kProgramParam || !value)
        return false;
    *value = instance->program();
    return true;
}

/// The name of the program a value selects. A value that is no number
/// selects nothing and has no text.
bool valueToText(const clap_plugin*, clap_id id, double value, char* buffer, std::uint32_t capacity) noexcept
{
    if (id != kProgramParam || !buffer || capacity == 0 || !std::isfinite(value))
        return false;
    copyText(kBuiltInPrograms[programForValue(value, 0)].name, buffer, capacity);
    return true;
}

/// A program's name, or its index as one digit.
bool textToValue(const clap_plugin*, clap_id id, const char* text, double* value) noexcept
{
    if (id != kProgramParam || !text || !value)
        return false;
    for (int program = 0; program < kProgramCount; ++program) {
        if (std::strcmp(text, kBuiltInPrograms[program].name) == 0 || (text[0] == '0' + program && text[1] == '\0')) {
            *value = program;
            return true;
        }
    }
    return false;
}

void paramFlush(const clap_plugin* plugin, const clap_input_events* in, const clap_output_events*) noexcept
{
    if (Instance* instance = instanceOf(plugin))
        instance->flush(in);
}

constexpr clap_plugin_params kParams = {paramCount, paramInfo, paramValue, valueToText, textToValue, paramFlush};

std::uint32_t latencyGet(const clap_plugin* plugin) noexcept
{
    Instance* instance = instanceOf(plugin);
    return instance ? instance->latency() : 0;
}

constexpr clap_plugin_latency kLatency = {latencyGet};

bool stateSave(const clap_plugin* plugin, const clap_ostream* stream) noexcept
{
    const Instance* instance = instanceOf(plugin);
    return instance && stream && stream->write && instance->save(*stream);
}

bool stateLoad(const clap_plugin* plugin, const clap_istream* stream) noexcept
{
    Instance* instance = instanceOf(plugin);
    return instance && stream && stream->read && instance->load(*stream);
}

constexpr clap_plugin_state kState = {stateSave, stateLoad};

bool pluginInit(const clap_plugin* plugin) noexcept
{
    Instance* instance = instanceOf(plugin);
    return instance && instance->init();
}

void pluginDestroy(const clap_plugin* plugin) noexcept
{
    if (Instance* instance = instanceOf(plugin))
        instance->destroy();
}

bool pluginActivate(const clap_plugin* plugin, double sampleRate, std::uint32_t, std::uint32_t maxFrames) noexcept
{
    Instance* instance = instanceOf(plugin);
    return instance && instance->activate(sampleRate, maxFrames);
}

void pluginDeactivate(const clap_plugin* plugin) noexcept
{
    if (Instance* instance = instanceOf(plugin))
        instance->deactivate();
}

bool pluginStartProcessing(const clap_plugin* plugin) noexcept
{
    Instance* instance = instanceOf(plugin);
    return instance && instance->startProcessing();
}

void pluginStopProcessing(const clap_plugin* plugin) noexcept
{
    if (Instance* instance = instanceOf(plugin))
        instance->stopProcessing();
}

void pluginReset(const clap_plugin* plugin) noexcept
{
    if (Instance* instance = instanceOf(plugin))
        instance->reset();
}

std::int32_t pluginProcess(const clap_plugin* plugin, const clap_process* block) noexcept
{
    Instance* instance = instanceOf(plugin);
    return instance && block ? instance->process(*block) : CLAP_PROCESS_ERROR;
}

/// A plain lookup of static tables, safe at any time, even before init.
const void* pluginExtension(const clap_plugin*, const char* id) noexcept
{
    if (!id)
        return nullptr;
    if (std::strcmp(id, CLAP_EXT_AUDIO_PORTS) == 0)
        return &kAudioPorts;
    if (std::strcmp(id, CLAP_EXT_PARAMS) == 0)
        return &kParams;
    if (std::strcmp(id, CLAP_EXT_LATENCY) == 0)
        return &kLatency;
    if (std::strcmp(id, CLAP_EXT_STATE) == 0)
        return &kState;
    return nullptr;
}

void pluginOnMainThread(const clap_plugin*) noexcept { }

// --- The instance -----------------------------------------------------------

Instance::Instance(const clap_host* host) noexcept
    : plugin_{&kDescriptor,
              this,
              pluginInit,
              pluginDestroy,
              pluginActivate,
              pluginDeactivate,
              pluginStartProcessing,
              pluginStopProcessing,
              pluginReset,
              pluginProcess,
              pluginExtension,
              pluginOnMainThread},
      host_(host)
{ }

bool Instance::init() noexcept
{
    if (stage_.load(std::memory_order_relaxed) != Stage::Created)
        return false;
    // The host's extensions are asked for here, not before: CLAP allows it
    // from init on. Any of them may be missing.
    if (host_->get_extension) {
        hostParams_ = static_cast<const clap_host_params*>(host_->get_extension(host_, CLAP_EXT_PARAMS));
        hostLatency_ = static_cast<const clap_host_latency*>(host_->get_extension(host_, CLAP_EXT_LATENCY));
    }
    stage_.store(Stage::Inactive, std::memory_order_release);
    return true;
}

void Instance::destroy() noexcept
{
    // A host that forgot to stop or deactivate: nothing is left running.
    delete this;
}

bool Instance::activate(double sampleRate, std::uint32_t maxFrames) noexcept
{
    // The engine works at 4/11 of any rate and takes blocks of any length;
    // neither the rate nor the smallest block is used, but a rate that is
    // no rate and a largest block that the engine's int sample counts
    // cannot hold are refused.
    if (stage_.load(std::memory_order_relaxed) != Stage::Inactive || !(sampleRate > 0.0) ||
        !std::isfinite(sampleRate) || maxFrames == 0 || maxFrames > static_cast<std::uint32_t>(INT32_MAX))
        return false;
    maxFrames_ = maxFrames;
    const int latency = Engine::latency(program_.load(std::memory_order_acquire));
    activeLatency_.store(latency, std::memory_order_relaxed);
    restartRequested_.store(false, std::memory_order_relaxed);
    // The only moment CLAP allows a new delay: tell the host now.
    if (announcedLatency_ >= 0 && latency != announcedLatency_ && hostLatency_ && hostLatency_->changed)
        hostLatency_->changed(host_);
    announcedLatency_ = latency;
    stage_.store(Stage::Active, std::memory_order_release);
    return true;
}

void Instance::deactivate() noexcept
{
    if (!active())
        return;
    engine_.requestReset();
    stage_.store(Stage::Inactive, std::memory_order_release);
}

bool Instance::startProcessing() noexcept
{
    Stage expected = Stage::Active;
    return stage_.compare_exchange_strong(expected, Stage::Processing, std::memory_order_acq_rel);
}

void Instance::stopProcessing() noexcept
{
    Stage expected = Stage::Processing;
    stage_.compare_exchange_strong(expected, Stage::Active, std::memory_order_acq_rel);
}

void Instance::reset() noexcept
{
    if (active())
        engine_.requestReset();
}

std::uint32_t Instance::latency() noexcept
{
    if (active())
        return static_cast<std::uint32_t>(activeLatency_.load(std::memory_order_relaxed));
    // Hosts written for older versions of CLAP ask while inactive: the
    // delay the next activate will bring.
    announcedLatency_ = Engine::latency(program_.load(std::memory_order_acquire));
    return static_cast<std::uint32_t>(announcedLatency_);
}

bool Instance::programEvent(const clap_event_header* event, int current, int* program) const noexcept
{
    if (!event || event->space_id != CLAP_CORE_EVENT_SPACE_ID || event->type != CLAP_EVENT_PARAM_VALUE ||
        event->size < sizeof(clap_event_param_value))
        return false;
    clap_event_param_value change;
    std::memcpy(&change, event, sizeof change);
    if (change.param_id != kProgramParam)
        return false;
    *program = programForValue(change.value, current);
    return true;
}

void Instance::select(int program) noexcept
{
    program_.store(program, std::memory_order_release);
    if (active() && Engine::latency(program) != activeLatency_.load(std::memory_order_relaxed) &&
        !restartRequested_.exchange(true, std::memory_order_relaxed) && host_->request_restart)
        host_->request_restart(host_);
}

void Instance::handToEngine() noexcept
{
    const int program = program_.load(std::memory_order_acquire);
    if (program == engineProgram_)
        return;
    engine_.requestProgram(program);
    engineProgram_ = program;
}

void Instance::flush(const clap_input_events* events) noexcept
{
    if (stage_.load(std::memory_order_acquire) == Stage::Created || !events || !events->size || !events->get)
        return;
    const std::uint32_t count = events->size(events);
    for (std::uint32_t i = 0; i < count; ++i) {
        int program = 0;
        if (programEvent(events->get(events, i), program_.load(std::memory_order_relaxed), &program) &&
            program != program_.load(std::memory_order_relaxed))
            select(program);
    }
}

void Instance::render(const float* input, bool constantInput, float* output, std::uint32_t n) noexcept
{
    if (!constantInput) {
        engine_.process(input, output, static_cast<int>(n), Engine::Output::Replace);
        return;
    }
    for (std::uint32_t at = 0; at < n;) {
        const std::uint32_t piece = std::min<std::uint32_t>(n - at, Engine::kMaxPiece);
        engine_.process(constantInput_, output + at, static_cast<int>(piece), Engine::Output::Replace);
        at += piece;
    }
}

std::int32_t Instance::process(const clap_process& block) noexcept
{
    const std::uint32_t n = block.frames_count;
    if (stage_.load(std::memory_order_acquire) != Stage::Processing || n > maxFrames_)
        return CLAP_PROCESS_ERROR;
    // One mono buffer each way, as the audio ports say; a block without
    // frames needs none.
    const float* input = nullptr;
    float* output = nullptr;
    bool constantInput = false;
    if (n > 0) {
        if (block.audio_inputs_count != 1 || block.audio_outputs_count != 1 || !block.audio_inputs ||
            !block.audio_outputs)
            return CLAP_PROCESS_ERROR;
        const clap_audio_buffer& in = block.audio_inputs[0];
        clap_audio_buffer& out = block.audio_outputs[0];
        if (in.channel_count != 1 || out.channel_count != 1 || !in.data32 || !out.data32 || !in.data32[0] ||
            !out.data32[0])
            return CLAP_PROCESS_ERROR;
        input = in.data32[0];
        output = out.data32[0];
        out.constant_mask = 0;
        // A constant channel holds its value in every frame; only the first
        // is read, before anything is written (the buffers may be shared).
        constantInput = (in.constant_mask & 1u) != 0;
        if (constantInput) {
            const float value = input[0];
            std::fill(constantInput_, constantInput_ + std::min<std::uint32_t>(n, Engine::kMaxPiece), value);
        }
    }

    // Each change is read against the one before it; those at offset 0
    // choose this block's program, the list's last one the next block's.
    const clap_input_events* events = block.in_events;
    const std::uint32_t count = events && events->size && events->get ? events->size(events) : 0;
    int next = program_.load(std::memory_order_relaxed);
    for (std::uint32_t i = 0; i < count; ++i) {
        const clap_event_header* event = events->get(events, i);
        int program = 0;
        if (!programEvent(event, next, &program))
            continue;
        if (event->time == 0 && program != program_.load(std::memory_order_relaxed))
            select(program);
        next = program;
    }
    handToEngine();
    if (n > 0)
        render(input, constantInput, output, n);
    if (next != program_.load(std::memory_order_relaxed))
        select(next);
    return CLAP_PROCESS_CONTINUE;
}

bool Instance::save(const clap_ostream& stream) const noexcept
{
    if (stage_.load(std::memory_order_acquire) == Stage::Created)
        return false;
    unsigned char bytes[kStateSize];
    std::memcpy(bytes, kStateTag, 4);
    putLittleEndian(kStateVersion, bytes + 4);
    putLittleEndian(static_cast<std::uint32_t>(program_.load(std::memory_order_acquire)), bytes + 8);
    // Hosts may take fewer bytes per call than offered; no progress at all
    // is an error, not a reason to spin.
    for (std::size_t done = 0; done < kStateSize;) {
        const std::int64_t written = stream.write(&stream, bytes + done, kStateSize - done);
        if (written <= 0 || static_cast<std::uint64_t>(written) > kStateSize - done)
            return false;
        done += static_cast<std::size_t>(written);
    }
    return true;
}

bool Instance::load(const clap_istream& stream) noexcept
{
    if (stage_.load(std::memory_order_acquire) == Stage::Created)
        return false;
    // One byte more than a state holds: a longer stream is not a state of
    // this format.
    unsigned char bytes[kStateSize + 1];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        const std::int64_t read = stream.read(&stream, bytes + got, sizeof bytes - got);
        if (read < 0 || static_cast<std::uint64_t>(read) > sizeof bytes - got)
            return false;
        if (read == 0)
            break;
        got += static_cast<std::size_t>(read);
    }
    if (got != kStateSize || std::memcmp(bytes, kStateTag, 4) != 0 || getLittleEndian(bytes + 4) != kStateVersion)
        return false;
    const std::uint32_t program = getLittleEndian(bytes + 8);
    if (program >= static_cast<std::uint32_t>(kProgramCount))
        return false;
    const bool changed = static_cast<int>(program) != program_.load(std::memory_order_relaxed);
    select(static_cast<int>(program));
    // A value that changes without an event: the host re-reads it.
    if (changed && hostParams_ && hostParams_->rescan)
        hostParams_->rescan(host_, CLAP_PARAM_RESCAN_VALUES);
    return true;
}

// --- The module -------------------------------------------------------------

/// init calls less deinit calls: the factory answers only while the module
/// is initialised. init and deinit never run concurrently with any other
/// call into the module; the count is atomic for the factory's readers.
std::atomic<int> initCount{0};

bool entryInit(const char*) noexcept
{
    initCount.fetch_add(1, std::memory_order_acq_rel);
    return true;
}

void entryDeinit() noexcept
{
    int count = initCount.load(std::memory_order_acquire);
    while (count > 0 && !initCount.compare_exchange_weak(count, count - 1, std::memory_order_acq_rel)) {
    }
}

bool initialised() noexcept
{
    return initCount.load(std::memory_order_acquire) > 0;
}

std::uint32_t factoryCount(const clap_plugin_factory*) noexcept
{
    return initialised() ? 1 : 0;
}

const clap_plugin_descriptor* factoryDescriptor(const clap_plugin_factory*, std::uint32_t index) noexcept
{
    return initialised() && index == 0 ? &kDescriptor : nullptr;
}

const clap_plugin* factoryCreate(const clap_plugin_factory*, const clap_host* host, const char* id) noexcept
{
    if (!initialised() || !host || !clapVersionIsCompatible(host->clap_version) || !id ||
        std::strcmp(id, kPluginId) != 0)
        return nullptr;
    // The host is not called here; init asks for its extensions.
    Instance* instance = new (std::nothrow) Instance(host);
    return instance ? instance->plugin() : nullptr;
}

constexpr clap_plugin_factory kFactory = {factoryCount, factoryDescriptor, factoryCreate};

const void* entryFactory(const char* id) noexcept
{
    return initialised() && id && std::strcmp(id, CLAP_PLUGIN_FACTORY_ID) == 0 ? &kFactory : nullptr;
}

}  // namespace

}  // namespace morvox::clap

// A constant object with C linkage: `extern` keeps it external (a const
// at namespace scope would otherwise be internal and vanish), the
// attribute overrides the build's hidden visibility, and the export list
// (exports.map; morvox.def on Windows) lets nothing else out.
#if defined(_WIN32)
#define MORVOX_CLAP_EXPORT
#else
#define MORVOX_CLAP_EXPORT __attribute__((visibility("default")))
#endif

extern "C" MORVOX_CLAP_EXPORT const morvox::clap::clap_plugin_entry clap_entry = {
    morvox::clap::kClapVersion,
    morvox::clap::entryInit,
    morvox::clap::entryDeinit,
    morvox::clap::entryFactory,
};

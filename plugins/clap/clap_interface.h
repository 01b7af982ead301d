// The part of the CLAP binary interface that Morvox uses, as plain C
// structs: the exported entry, the plug-in factory and descriptor, the host
// and plug-in objects, a block call with its audio buffers and events, and
// the audio-ports, params, latency and state extensions (plug-in side, and
// the host side of the last three). Type, field and constant names are the
// interface's published ones; everything else a full host or plug-in may
// use is left out.
//
// Conventions of the interface:
//   - every function pointer takes its owner (plug-in, host, factory,
//     stream, event list) as its first argument; the C calling convention;
//   - strings are zero-terminated UTF-8, fixed arrays included;
//   - audio is 32-bit float, nominally +-1.0; event times and frame counts
//     are in samples from the start of the block;
//   - parameter values are plain doubles in the parameter's own range;
//   - integers have fixed widths and structs natural alignment, so that
//     64-bit Linux and 64-bit Windows lay every struct out alike (the
//     static_asserts below hold for both).
//
// Threads: [main] is the host's one main thread for an instance; [audio]
// is whichever thread currently processes it, never two at once; [any] is
// any thread at any time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace morvox::clap {

/// An interface version. Everything with major >= 1 shares this binary
/// layout; later minor versions add optional extensions and rules of
/// conduct (since 1.2: the entry's init and deinit may nest and are
/// counted; a latency change is announced from inside activate).
struct clap_version {
    std::uint32_t major;
    std::uint32_t minor;
    std::uint32_t revision;
};

/// The version whose rules Morvox follows.
inline constexpr clap_version kClapVersion = {1, 2, 10};

constexpr bool clapVersionIsCompatible(const clap_version& v) noexcept
{
    return v.major >= 1;
}

using clap_id = std::uint32_t;
inline constexpr clap_id CLAP_INVALID_ID = UINT32_MAX;
/// Capacities of the fixed name arrays, terminating zero included.
inline constexpr std::size_t CLAP_NAME_SIZE = 256;
inline constexpr std::size_t CLAP_PATH_SIZE = 1024;

struct clap_host;
struct clap_plugin;
struct clap_process;

// --- The module -------------------------------------------------------------

/// What the module exports under the name `clap_entry`: a constant object,
/// not a function. The host calls init(path of the module file) before
/// anything else and deinit when done; pairs may nest.
struct clap_plugin_entry {
    ::morvox::clap::clap_version clap_version;
    bool (*init)(const char* plugin_path);
    void (*deinit)();
    /// [any] A factory for `factory_id`, or null.
    const void* (*get_factory)(const char* factory_id);
};

inline constexpr char CLAP_PLUGIN_FACTORY_ID[] = "clap.plugin-factory";

/// Null-terminated list of feature strings, standard ones used by Morvox.
inline constexpr char CLAP_PLUGIN_FEATURE_AUDIO_EFFECT[] = "audio-effect";
inline constexpr char CLAP_PLUGIN_FEATURE_FILTER[] = "filter";
inline constexpr char CLAP_PLUGIN_FEATURE_COMPRESSOR[] = "compressor";
inline constexpr char CLAP_PLUGIN_FEATURE_MONO[] = "mono";

/// How a host lists a plug-in without creating it. id and name are
/// mandatory; the other strings may be empty.
struct clap_plugin_descriptor {
    ::morvox::clap::clap_version clap_version;
    const char* id;
    const char* name;
    const char* vendor;
    const char* url;
    const char* manual_url;
    const char* support_url;
    const char* version;
    const char* description;
    const char* const* features;
};

/// [any] All three; descriptors stay valid until the entry's deinit.
struct clap_plugin_factory {
    std::uint32_t (*get_plugin_count)(const clap_plugin_factory* factory);
    const clap_plugin_descriptor* (*get_plugin_descriptor)(const clap_plugin_factory* factory, std::uint32_t index);
    /// A new instance, inactive and not yet initialised, or null. The
    /// plug-in keeps `host` and may call it from its init on.
    const clap_plugin* (*create_plugin)(const clap_plugin_factory* factory, const clap_host* host,
                                        const char* plugin_id);
};

// --- Host and plug-in objects -----------------------------------------------

/// The host as a plug-in sees it; valid until after the plug-in's destroy.
struct clap_host {
    ::morvox::clap::clap_version clap_version;
    void* host_data;
    const char* name;
    const char* vendor;
    const char* url;
    const char* version;
    /// [any] The host's table for an extension id, or null.
    const void* (*get_extension)(const clap_host* host, const char* extension_id);
    /// [any] Asks the host to deactivate and activate the plug-in again.
    void (*request_restart)(const clap_host* host);
    /// [any] Asks the host to start processing the plug-in.
    void (*request_process)(const clap_host* host);
    /// [any] Asks the host to call the plug-in's on_main_thread.
    void (*request_callback)(const clap_host* host);
};

/// One instance. Its life: create_plugin -> init -> (activate ->
/// (start_processing -> process... -> stop_processing)... -> deactivate)...
/// -> destroy. reset may come whenever it is active.
struct clap_plugin {
    const clap_plugin_descriptor* desc;
    void* plugin_data;
    bool (*init)(const clap_plugin* plugin);     // [main]
    void (*destroy)(const clap_plugin* plugin);  // [main]
    /// [main] The sample rate stays until deactivate; every block then has
    /// min_frames_count .. max_frames_count frames.
    bool (*activate)(const clap_plugin* plugin, double sample_rate, std::uint32_t min_frames_count,
                     std::uint32_t max_frames_count);
    void (*deactivate)(const clap_plugin* plugin);                                    // [main]
    bool (*start_processing)(const clap_plugin* plugin);                              // [audio]
    void (*stop_processing)(const clap_plugin* plugin);                               // [audio]
    void (*reset)(const clap_plugin* plugin);                                         // [audio]
    std::int32_t (*process)(const clap_plugin* plugin, const clap_process* process);  // [audio]
    const void* (*get_extension)(const clap_plugin* plugin, const char* id);          // [any]
    void (*on_main_thread)(const clap_plugin* plugin);                                // [main]
};

// --- A block call -----------------------------------------------------------

/// process results.
inline constexpr std::int32_t CLAP_PROCESS_ERROR = 0;
inline constexpr std::int32_t CLAP_PROCESS_CONTINUE = 1;

/// The channels of one audio port. Exactly one of data32 and data64 is set
/// (data32 for ports that do not offer 64 bits). Bit i of constant_mask
/// says that channel i holds one value in all frames.
struct clap_audio_buffer {
    float** data32;
    double** data64;
    std::uint32_t channel_count;
    std::uint32_t latency;
    std::uint64_t constant_mask;
};

/// Every event starts with this header; `size` covers the whole event.
struct clap_event_header {
    std::uint32_t size;
    std::uint32_t time;  // frames from the start of the block
    std::uint16_t space_id;
    std::uint16_t type;
    std::uint32_t flags;
};

/// The event space of the core event types below.
inline constexpr std::uint16_t CLAP_CORE_EVENT_SPACE_ID = 0;
inline constexpr std::uint16_t CLAP_EVENT_PARAM_VALUE = 5;
inline constexpr std::uint16_t CLAP_EVENT_PARAM_MOD = 6;

/// A parameter takes a new value from `header.time` on. Negative note_id,
/// port_index, channel and key are wildcards.
struct clap_event_param_value {
    clap_event_header header;
    clap_id param_id;
    void* cookie;
    std::int32_t note_id;
    std::int16_t port_index;
    std::int16_t channel;
    std::int16_t key;
    double value;
};

/// Events for the plug-in, sorted by time; valid during the call only.
struct clap_input_events {
    void* ctx;
    std::uint32_t (*size)(const clap_input_events* list);
    const clap_event_header* (*get)(const clap_input_events* list, std::uint32_t index);
};

/// Events from the plug-in; the host copies each. Morvox sends none.
struct clap_output_events {
    void* ctx;
    bool (*try_push)(const clap_output_events* list, const clap_event_header* event);
};

/// One block, all of it valid during the call only. audio_inputs and
/// audio_outputs hold one buffer per port, in the order of the plug-in's
/// audio-ports extension; `transport` may be null.
struct clap_process {
    std::int64_t steady_time;
    std::uint32_t frames_count;
    const void* transport;
    const clap_audio_buffer* audio_inputs;
    clap_audio_buffer* audio_outputs;
    std::uint32_t audio_inputs_count;
    std::uint32_t audio_outputs_count;
    const clap_input_events* in_events;
    const clap_output_events* out_events;
};

// --- Audio ports ------------------------------------------------------------

inline constexpr char CLAP_EXT_AUDIO_PORTS[] = "clap.audio-ports";
inline constexpr char CLAP_PORT_MONO[] = "mono";
inline constexpr std::uint32_t CLAP_AUDIO_PORT_IS_MAIN = 1;

/// `in_place_pair` is the id of the port on the other side that may share
/// this port's buffer, or CLAP_INVALID_ID.
struct clap_audio_port_info {
    clap_id id;
    char name[CLAP_NAME_SIZE];
    std::uint32_t flags;
    std::uint32_t channel_count;
    const char* port_type;
    clap_id in_place_pair;
};

struct clap_plugin_audio_ports {
    std::uint32_t (*count)(const clap_plugin* plugin, bool is_input);                                        // [main]
    bool (*get)(const clap_plugin* plugin, std::uint32_t index, bool is_input, clap_audio_port_info* info);  // [main]
};

// --- Parameters -------------------------------------------------------------

inline constexpr char CLAP_EXT_PARAMS[] = "clap.params";
inline constexpr std::uint32_t CLAP_PARAM_IS_STEPPED = 1u << 0;
inline constexpr std::uint32_t CLAP_PARAM_IS_AUTOMATABLE = 1u << 5;
inline constexpr std::uint32_t CLAP_PARAM_IS_ENUM = 1u << 16;  // needs IS_STEPPED
inline constexpr std::uint32_t CLAP_PARAM_RESCAN_VALUES = 1u << 0;

struct clap_param_info {
    clap_id id;
    std::uint32_t flags;
    void* cookie;
    char name[CLAP_NAME_SIZE];
    char module[CLAP_PATH_SIZE];
    double min_value;
    double max_value;
    double default_value;
};

struct clap_plugin_params {
    std::uint32_t (*count)(const clap_plugin* plugin);                                              // [main]
    bool (*get_info)(const clap_plugin* plugin, std::uint32_t param_index, clap_param_info* info);  // [main]
    bool (*get_value)(const clap_plugin* plugin, clap_id param_id, double* out_value);              // [main]
    bool (*value_to_text)(const clap_plugin* plugin, clap_id param_id, double value, char* out_buffer,
                          std::uint32_t out_buffer_capacity);  // [main]
    bool (*text_to_value)(const clap_plugin* plugin, clap_id param_id, const char* param_value_text,
                          double* out_value);  // [main]
    /// Parameter events without audio, never during process: [audio] while
    /// active, [main] while not.
    void (*flush)(const clap_plugin* plugin, const clap_input_events* in, const clap_output_events* out);
};

struct clap_host_params {
    void (*rescan)(const clap_host* host, std::uint32_t flags);                   // [main]
    void (*clear)(const clap_host* host, clap_id param_id, std::uint32_t flags);  // [main]
    void (*request_flush)(const clap_host* host);                                 // [any but audio]
};

// --- Latency ----------------------------------------------------------------

inline constexpr char CLAP_EXT_LATENCY[] = "clap.latency";

/// The plug-in's delay in samples at the host rate. It may change only
/// while the plug-in is being activated.
struct clap_plugin_latency {
    std::uint32_t (*get)(const clap_plugin* plugin);  // [main], while active or being activated
};

/// Called by the plug-in from inside its activate when its delay differs
/// from what it was before.
struct clap_host_latency {
    void (*changed)(const clap_host* host);  // [main], being activated
};

// --- State ------------------------------------------------------------------

inline constexpr char CLAP_EXT_STATE[] = "clap.state";

/// Byte streams of the host. Each call may move fewer bytes than asked;
/// -1 is an error, and a read of 0 the end of the stream.
struct clap_istream {
    void* ctx;
    std::int64_t (*read)(const clap_istream* stream, void* buffer, std::uint64_t size);
};

struct clap_ostream {
    void* ctx;
    std::int64_t (*write)(const clap_ostream* stream, const void* buffer, std::uint64_t size);
};

struct clap_plugin_state {
    bool (*save)(const clap_plugin* plugin, const clap_ostream* stream);  // [main]
    bool (*load)(const clap_plugin* plugin, const clap_istream* stream);  // [main]
};

// The layouts on 64-bit targets, Linux and Windows alike.
#if UINTPTR_MAX == UINT64_MAX
static_assert(sizeof(clap_plugin_entry) == 40 && offsetof(clap_plugin_entry, init) == 16);
static_assert(sizeof(clap_plugin_factory) == 24);
static_assert(sizeof(clap_plugin_descriptor) == 88 && offsetof(clap_plugin_descriptor, id) == 16 &&
              offsetof(clap_plugin_descriptor, features) == 80);
static_assert(sizeof(clap_host) == 88 && offsetof(clap_host, get_extension) == 56);
static_assert(sizeof(clap_plugin) == 96 && offsetof(clap_plugin, process) == 72);
static_assert(sizeof(clap_audio_buffer) == 32 && offsetof(clap_audio_buffer, constant_mask) == 24);
static_assert(sizeof(clap_event_header) == 16 && offsetof(clap_event_header, space_id) == 8);
static_assert(sizeof(clap_event_param_value) == 56 && offsetof(clap_event_param_value, note_id) == 32 &&
              offsetof(clap_event_param_value, key) == 40 && offsetof(clap_event_param_value, value) == 48);
static_assert(sizeof(clap_input_events) == 24 && sizeof(clap_output_events) == 16);
static_assert(sizeof(clap_process) == 64 && offsetof(clap_process, audio_inputs_count) == 40 &&
              offsetof(clap_process, in_events) == 48);
static_assert(sizeof(clap_audio_port_info) == 288 && offsetof(clap_audio_port_info, flags) == 260 &&
              offsetof(clap_audio_port_info, port_type) == 272 && offsetof(clap_audio_port_info, in_place_pair) == 280);
static_assert(sizeof(clap_plugin_audio_ports) == 16);
static_assert(sizeof(clap_param_info) == 1320 && offsetof(clap_param_info, name) == 16 &&
              offsetof(clap_param_info, module) == 272 && offsetof(clap_param_info, min_value) == 1296);
static_assert(sizeof(clap_plugin_params) == 48 && sizeof(clap_host_params) == 24);
static_assert(sizeof(clap_plugin_latency) == 8 && sizeof(clap_host_latency) == 8);
static_assert(sizeof(clap_istream) == 16 && sizeof(clap_ostream) == 16 && sizeof(clap_plugin_state) == 16);
#endif

}  // namespace morvox::clap

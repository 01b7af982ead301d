// libFuzzer target for the CLAP front end: the fuzzer's input is read as a
// sequence of host actions on the built morvox.clap, loaded as hosts load
// it (the test host's ClapModule: dlopen, `clap_entry`, init, the plug-in
// factory) and driven only through the CLAP C interface, in any order and
// in wrong states: create, init, activate (any rate, any largest block),
// deactivate, start and stop processing, reset, process, params.flush,
// state load and save, the parameter's value and texts, the delay, and the
// module's entry and factory. Built with AddressSanitizer and
// UndefinedBehaviorSanitizer. Besides their reports, a crash is any answer
// outside what the interface and the front end's own rules allow, checked
// against a model of the instance's life cycle kept here:
//   - a call in the wrong state that succeeds, or a valid call that fails
//     (activate at a rate of 1 Hz .. 10 MHz with 1 .. 2^31-1 frames,
//     start_processing when active, process when processing with a block
//     within the maximum and one mono buffer each way, init once, a state
//     save to a stream that takes every byte, a load of a valid state);
//   - a process that writes its output and answers an error, or answers
//     success with an output sample that is not finite;
//   - a Program value (get_value, text_to_value) that is no whole number
//     in 0 .. 7; after a process or a flush, another value than its
//     events select in list order (CLAP's stepped rule: the whole part,
//     clamped to 0 .. 7, NaN keeping the value), after a failed process
//     another than before; a text not terminated within the host's
//     capacity, a text that does not read back as the program it names;
//   - a delay other than 475 or 541, one that is not the program's delay
//     right after activate, or one that changes while active; a new delay
//     not announced from inside activate; a program needing another delay
//     without a restart request; latency.changed or params.rescan called
//     from the audio thread;
//   - a state that saves but does not load back, a refused load that
//     changes the value, an accepted one that is no saved state, a changed
//     value without a rescan.
//
// Input layout: one action after another until the input runs out; each
// starts with a byte whose value modulo 18 picks it (missing bytes read as
// zero; "value" is a coded control value, fuzz_input.h):
//   0  new instance: the current one is destroyed, whatever its state.
//      flags (1): bit 0 leaves init out, bit 1 offers no host extensions.
//   1  init.
//   2  activate: rate (1: below 16 a table of odd and invalid rates, else
//      8 raw bytes), largest block (1: below 14 a table of edges, else 4
//      raw bytes), smallest block (1: 1, 0 or the largest).
//   3  deactivate.   4  start_processing.   5  stop_processing.   6  reset.
//   7  process: frames (1: 0 the activated maximum, 1 one more, else 2
//      bytes modulo 20001), layout (1: bit 0 in place, bit 1 input
//      constant, bit 2 stray constant-mask bits, bits 3..5 the ports: 0..4
//      one mono port each way, 5 none, 6 two channels, 7 two ports; bit 6
//      a steady time of -1, none), the
//      samples as in the VST 2 fuzzer (encoding, pattern length, pattern),
//      then events.
//   8  params.flush with events.
//   9  state.load: source (1: bit 0 a state of this format with the
//      version (bit 1: 1, else raw 4 bytes) and program (1: below 200
//      modulo 10, else raw 4 bytes), bit 2 a tail (length 1 + bytes), bit 3
//      cut (1); else length (1) modulo 40 and raw bytes), then the stream:
//      bits 0..3 bytes per read (0: all), bits 4..5 its end: 0 at the end,
//      1 an error at the end, 2 an error after (1) bytes, 3 an early end
//      after (1) bytes.
//   10 state.save: the stream (1: bits 0..3 bytes per write, 0: all; bits
//      4..5: 0 takes all, 1 an error after (1) bytes, 2 a write of 0 after
//      (1) bytes).
//   11 get_value: param id (1: below 224 the Program's, else 4 raw bytes).
//   12 value_to_text: param id, value, capacity (1: below 64 itself, else
//      64, 255, 256, 1024 or 4096).
//   13 text_to_value: param id, text (1: bit 0 a program's name (1), then
//      (1) below 64 cut to that length, 64..127 whole, from 128 extended by
//      a byte (1); else length (1) modulo 40 and raw bytes).
//   14 latency.get.
//   15 the module: kind (1): 0 a nested entry init and deinit, 1 creating
//      an unknown id (length (1) modulo 24 and bytes), 2 an unknown
//      extension id (same), 3 an instance created and destroyed unused.
//   16 host floating-point mode (1), as in the VST 2 fuzzer.
//   17 audio ports: direction (1), index (4).
// Events: count (1, modulo 17), then per event a kind (1): kind modulo 4
// below 3 a Program value (id: kind bit 2 set, 4 raw bytes, else 0; time;
// value; flags (1)); else a header of any size (1), space (kind bit 2
// clear: 2 bytes, else core), type (1, modulo 8), time, a filler byte, and
// at 56 bytes or more an id of 0 (kind bit 3) and a value. A time (1) below
// 96 is 0, below 192 is modulo frames + 2 (so up to one past the block),
// below 255 past the block, 255 four raw bytes.
// At most 40000 samples are processed per input: the front end's own work
// is in its calls and events, and short inputs keep the campaign fast.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "engine/engine.h"
#include "tests/clap/host/clap_host.h"
#include "tests/fuzz/fuzz_input.h"

#if defined(__SSE2__)
#include <xmmintrin.h>
#define FUZZ_HAS_MXCSR 1
#else
#define FUZZ_HAS_MXCSR 0
#endif

namespace {

using namespace morvox::clap;
using morvox::fuzz::codedSample;
using morvox::fuzz::codedValue;
using morvox::fuzz::Reader;

constexpr char kName[] = "CLAP fuzzer";
constexpr std::uint32_t kMaxBlock = 20000;
constexpr long kSampleBudget = 40000;
constexpr std::size_t kStateBytes = 12;

[[noreturn]] void fail(const char* what, long detail = 0)
{
    morvox::fuzz::fail(kName, what, detail);
}

void check(bool condition, const char* what, long detail = 0)
{
    if (!condition)
        fail(what, detail);
}

morvox::test::ClapModule* module = nullptr;
const char* modulePath = MORVOX_CLAP_MODULE_PATH;

struct Totals {
    long instances = 0;
    long calls = 0;
    long blocks = 0;
    long samples = 0;
    long events = 0;
    long loadsAccepted = 0;
    long saves = 0;
} totals;

void printTotals()
{
    std::printf("%s: %ld instances, %ld calls, %ld blocks, %ld samples, %ld events, %ld states loaded, %ld saved\n",
                kName, totals.instances, totals.calls, totals.blocks, totals.samples, totals.events,
                totals.loadsAccepted, totals.saves);
}

/// Memory that the sanitizer sees at its exact size.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Buffer = std::unique_ptr<T, FreeDeleter>;
template <typename T>
Buffer<T> allocate(std::size_t count)
{
    return Buffer<T>(static_cast<T*>(std::malloc(count * sizeof(T))));
}

bool isProgramValue(double v)
{
    return v >= 0.0 && v <= 7.0 && v == std::floor(v);
}

/// The program a value of the stepped Program parameter selects: the whole
/// part, as CLAP converts stepped values; below 0 and above 7, infinities
/// included, the nearer end; NaN keeps `current`.
int programForValue(double value, int current)
{
    if (std::isnan(value))
        return current;
    if (value <= 0.0)
        return 0;
    if (value >= 7.0)
        return 7;
    return static_cast<int>(value);
}

/// The host object of one instance: what the plug-in asked of it, and
/// whether it was asked from the audio thread.
struct Host {
    clap_host host{};
    clap_host_params params{};
    clap_host_latency latency{};
    bool offersExtensions = true;
    bool onAudioThread = false;
    bool inActivate = false;
    int restartRequests = 0;
    int latencyChanges = 0;
    int rescans = 0;

    Host()
    {
        host.clap_version = kClapVersion;
        host.host_data = this;
        host.name = "Morvox fuzz host";
        host.vendor = "Morvox";
        host.url = "";
        host.version = "1.0";
        host.get_extension = [](const clap_host* h, const char* id) -> const void* {
            check(id != nullptr, "get_extension without an id");
            Host* self = of(h);
            if (!self->offersExtensions)
                return nullptr;
            if (std::strcmp(id, CLAP_EXT_PARAMS) == 0)
                return &self->params;
            if (std::strcmp(id, CLAP_EXT_LATENCY) == 0)
                return &self->latency;
            return nullptr;
        };
        host.request_restart = [](const clap_host* h) { ++of(h)->restartRequests; };
        host.request_process = [](const clap_host*) {};
        host.request_callback = [](const clap_host*) {};
        params.rescan = [](const clap_host* h, std::uint32_t flags) {
            check(!of(h)->onAudioThread, "params.rescan called from the audio thread");
            if (flags & CLAP_PARAM_RESCAN_VALUES)
                ++of(h)->rescans;
        };
        params.clear = [](const clap_host* h, clap_id, std::uint32_t) {
            check(!of(h)->onAudioThread, "params.clear called from the audio thread");
        };
        params.request_flush = [](const clap_host*) {};
        latency.changed = [](const clap_host* h) {
            check(of(h)->inActivate, "latency.changed called outside activate");
            ++of(h)->latencyChanges;
        };
    }
    static Host* of(const clap_host* h) { return static_cast<Host*>(h->host_data); }
};

/// Events as a host hands them over: each in memory of its declared size
/// (16 bytes at least, the header), in the order read.
class EventList {
public:
    void read(Reader& in, std::uint32_t frames)
    {
        const int count = in.byte() % 17;
        for (int i = 0; i < count; ++i) {
            const std::uint8_t kind = in.byte();
            if (kind % 4 != 3) {
                clap_event_param_value event{};
                event.param_id = (kind & 4) ? in.word() : 0;
                const std::uint32_t time = readTime(in, frames);
                event.header = {sizeof event, time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
                event.note_id = -1;
                event.port_index = -1;
                event.channel = -1;
                event.key = -1;
                event.value = codedValue(in);
                event.header.flags = in.byte();
                add(&event, sizeof event, sizeof event);
                continue;
            }
            const std::uint32_t size = in.byte();
            clap_event_header header{};
            header.size = size;
            header.space_id = (kind & 4) ? CLAP_CORE_EVENT_SPACE_ID : in.word16();
            header.type = static_cast<std::uint16_t>(in.byte() % 8);
            header.time = readTime(in, frames);
            const std::size_t bytes = std::max<std::size_t>(size, sizeof header);
            unsigned char raw[256];
            std::memset(raw, in.byte(), sizeof raw);
            std::memcpy(raw, &header, sizeof header);
            if (size >= sizeof(clap_event_param_value)) {
                if (kind & 8) {
                    const clap_id id = 0;
                    std::memcpy(raw + offsetof(clap_event_param_value, param_id), &id, sizeof id);
                }
                const double value = codedValue(in);
                std::memcpy(raw + offsetof(clap_event_param_value, value), &value, sizeof value);
            }
            add(raw, bytes, bytes);
        }
        totals.events += count;
    }

    const clap_input_events* list() const { return &list_; }

    /// The Program after the list's values of it, in list order, from
    /// `program` on.
    int programAfter(int program) const
    {
        for (const auto& memory : events_) {
            clap_event_header header;
            std::memcpy(&header, memory.get(), sizeof header);
            if (header.space_id != CLAP_CORE_EVENT_SPACE_ID || header.type != CLAP_EVENT_PARAM_VALUE ||
                header.size < sizeof(clap_event_param_value))
                continue;
            clap_event_param_value event;
            std::memcpy(&event, memory.get(), sizeof event);
            if (event.param_id == 0)
                program = programForValue(event.value, program);
        }
        return program;
    }

private:
    static std::uint32_t readTime(Reader& in, std::uint32_t frames)
    {
        const std::uint8_t b = in.byte();
        if (b < 96)
            return 0;
        if (b < 192)
            return (b - 96u) % (frames + 2u);
        if (b < 255)
            return frames + (b - 192u);
        return in.word();
    }

    void add(const void* event, std::size_t copied, std::size_t bytes)
    {
        Buffer<unsigned char> memory = allocate<unsigned char>(bytes);
        std::memcpy(memory.get(), event, std::min(copied, bytes));
        events_.push_back(std::move(memory));
    }

    std::vector<Buffer<unsigned char>> events_;
    clap_input_events list_{this,
                            [](const clap_input_events* l) {
                                return static_cast<std::uint32_t>(static_cast<EventList*>(l->ctx)->events_.size());
                            },
                            [](const clap_input_events* l, std::uint32_t index) -> const clap_event_header* {
                                const auto& events = static_cast<EventList*>(l->ctx)->events_;
                                check(index < events.size(), "an event asked for past the list's size", index);
                                return reinterpret_cast<const clap_event_header*>(events[index].get());
                            }};
};

const clap_output_events kOutEvents = {nullptr, [](const clap_output_events*, const clap_event_header* event) {
                                           check(event && event->size >= sizeof *event,
                                                 "an output event without a whole header");
                                           return true;
                                       }};

/// A stream over bytes with a scripted behaviour: at most `chunk` bytes a
/// call (0: all), and at `stopAt` bytes an end (0) or an error (-1).
struct Stream {
    std::vector<unsigned char> bytes;
    std::size_t position = 0;
    std::size_t chunk = 0;
    std::size_t stopAt = SIZE_MAX;
    bool errorAtStop = false;

    std::size_t take(std::uint64_t asked, std::size_t available) const
    {
        std::size_t n = std::min<std::uint64_t>(asked, available);
        if (chunk)
            n = std::min(n, chunk);
        return n;
    }
    /// What a reader of this stream sees before its end or error.
    std::size_t presented() const { return std::min(bytes.size(), stopAt); }
};

std::int64_t streamRead(const clap_istream* stream, void* buffer, std::uint64_t size)
{
    auto& s = *static_cast<Stream*>(stream->ctx);
    const std::size_t left = s.presented() - s.position;
    if (left == 0)
        return s.errorAtStop ? -1 : 0;
    check(buffer != nullptr, "state.load read into no buffer");
    const std::size_t n = s.take(size, left);
    std::memcpy(buffer, s.bytes.data() + s.position, n);
    s.position += n;
    return static_cast<std::int64_t>(n);
}

std::int64_t streamWrite(const clap_ostream* stream, const void* buffer, std::uint64_t size)
{
    auto& s = *static_cast<Stream*>(stream->ctx);
    const std::size_t left = s.stopAt - std::min(s.stopAt, s.bytes.size());
    if (left == 0)
        return s.errorAtStop ? -1 : 0;
    check(buffer != nullptr || size == 0, "state.save wrote from no buffer");
    const std::size_t n = s.take(size, left);
    const auto* from = static_cast<const unsigned char*>(buffer);
    s.bytes.insert(s.bytes.end(), from, from + n);
    return static_cast<std::int64_t>(n);
}

/// A state of this format: "Mrvx", version 1 and a program, 32-bit
/// little-endian each.
bool isValidState(const unsigned char* bytes, std::size_t size, std::uint32_t* program)
{
    if (size != kStateBytes || std::memcmp(bytes, "Mrvx\x01\0\0\0", 8) != 0)
        return false;
    *program = bytes[8] | bytes[9] << 8 | bytes[10] << 16 | static_cast<std::uint32_t>(bytes[11]) << 24;
    return *program < 8;
}

class Session {
public:
    Session() { create(0); }
    ~Session()
    {
        destroy();
#if FUZZ_HAS_MXCSR
        _mm_setcsr(0x1F80);
#endif
    }

    void run(Reader& in)
    {
        while (!in.done()) {
            ++totals.calls;
            switch (in.byte() % 18) {
            case 0:
                destroy();
                create(in.byte());
                break;
            case 1:
                check(plugin_->init(plugin_) == (stage_ == Stage::Created), "init answered wrongly for its state",
                      static_cast<long>(stage_));
                if (stage_ == Stage::Created)
                    stage_ = Stage::Inactive;
                break;
            case 2:
                activate(in);
                break;
            case 3:
                plugin_->deactivate(plugin_);
                if (active())
                    stage_ = Stage::Inactive;
                break;
            case 4: {
                const bool started = onAudioThread([&] { return plugin_->start_processing(plugin_); });
                check(started == (stage_ == Stage::Active), "start_processing answered wrongly for its state",
                      static_cast<long>(stage_));
                if (started)
                    stage_ = Stage::Processing;
                break;
            }
            case 5:
                onAudioThread([&] {
                    plugin_->stop_processing(plugin_);
                    return true;
                });
                if (stage_ == Stage::Processing)
                    stage_ = Stage::Active;
                break;
            case 6:
                onAudioThread([&] {
                    plugin_->reset(plugin_);
                    return true;
                });
                break;
            case 7:
                process(in);
                break;
            case 8: {
                EventList events;
                events.read(in, 0);
                const int before = static_cast<int>(getValue(0));
                host_->onAudioThread = active();
                params_->flush(plugin_, events.list(), &kOutEvents);
                host_->onAudioThread = false;
                const int expected = stage_ == Stage::Created ? before : events.programAfter(before);
                check(getValue(0) == expected, "params.flush left another program than its values select", expected);
                break;
            }
            case 9:
                load(in);
                break;
            case 10:
                save(in);
                break;
            case 11:
                getValue(in.byte() < 224 ? 0 : in.word());
                break;
            case 12:
                valueToText(in);
                break;
            case 13:
                textToValue(in);
                break;
            case 14:
                latency();
                break;
            case 15:
                moduleCall(in);
                break;
            case 16:
                setHostMode(in.byte());
                break;
            default:
                audioPorts(in);
                break;
            }
            checkDelay();
        }
    }

private:
    enum class Stage { Created, Inactive, Active, Processing };

    bool active() const
    {
        return stage_ == Stage::Active || stage_ == Stage::Processing;
    }

    template <typename F>
    bool onAudioThread(F call)
    {
        host_->onAudioThread = true;
        const bool answer = call();
        host_->onAudioThread = false;
        return answer;
    }

    void create(std::uint8_t flags)
    {
        host_ = std::make_unique<Host>();
        host_->offersExtensions = !(flags & 2);
        const clap_plugin_factory* factory = module->factory();
        check(factory != nullptr, "the module gave no plug-in factory");
        plugin_ = factory->create_plugin(factory, &host_->host, morvox::test::kClapPluginId);
        check(plugin_ != nullptr, "create_plugin gave no instance");
        ++totals.instances;
        params_ = static_cast<const clap_plugin_params*>(plugin_->get_extension(plugin_, CLAP_EXT_PARAMS));
        latency_ = static_cast<const clap_plugin_latency*>(plugin_->get_extension(plugin_, CLAP_EXT_LATENCY));
        state_ = static_cast<const clap_plugin_state*>(plugin_->get_extension(plugin_, CLAP_EXT_STATE));
        ports_ = static_cast<const clap_plugin_audio_ports*>(plugin_->get_extension(plugin_, CLAP_EXT_AUDIO_PORTS));
        check(params_ && latency_ && state_ && ports_, "an extension of the plug-in is missing");
        stage_ = Stage::Created;
        hostKnownLatency_ = -1;
        activeLatency_ = -1;
        if (!(flags & 1)) {
            check(plugin_->init(plugin_), "init of a new instance failed");
            stage_ = Stage::Inactive;
        }
    }

    void destroy()
    {
        if (plugin_)
            plugin_->destroy(plugin_);
        plugin_ = nullptr;
    }

    static double readRate(Reader& in)
    {
        constexpr double kRates[16] = {44100.0,
                                       48000.0,
                                       8000.0,
                                       11025.0,
                                       22050.5,
                                       96000.0,
                                       192000.0,
                                       384000.0,
                                       1.0,
                                       0.5,
                                       0.0,
                                       -48000.0,
                                       std::numeric_limits<double>::quiet_NaN(),
                                       std::numeric_limits<double>::infinity(),
                                       1e300,
                                       std::numeric_limits<double>::denorm_min()};
        const std::uint8_t b = in.byte();
        return b < 16 ? kRates[b] : in.float64();
    }

    static std::uint32_t readMaxFrames(Reader& in)
    {
        constexpr std::uint32_t kFrames[14] = {8192, 1,     2, 3,     64,          441,         2719,
                                               2720, 20000, 0, 65536, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu};
        const std::uint8_t b = in.byte();
        return b < 14 ? kFrames[b] : in.word();
    }

    void activate(Reader& in)
    {
        const double rate = readRate(in);
        const std::uint32_t maxFrames = readMaxFrames(in);
        const std::uint8_t minSelector = in.byte() % 3;
        const std::uint32_t minFrames = minSelector == 0 ? 1 : (minSelector == 1 ? 0 : maxFrames);
        const int changesBefore = host_->latencyChanges;
        const int knownBefore = hostKnownLatency_;
        host_->inActivate = true;
        const bool ok = plugin_->activate(plugin_, rate, minFrames, maxFrames);
        host_->inActivate = false;
        if (stage_ != Stage::Inactive) {
            check(!ok, "activate succeeded in the wrong state", static_cast<long>(stage_));
            return;
        }
        const bool valid = rate >= 1.0 && rate <= 1e7 && maxFrames >= 1 && maxFrames <= 0x7FFFFFFFu;
        if (valid)
            check(ok, "activate failed at a valid rate and block size", static_cast<long>(maxFrames));
        if (!ok)
            return;
        stage_ = Stage::Active;
        maxFrames_ = maxFrames;
        restartsAtActivate_ = host_->restartRequests;
        activeLatency_ = -1;
        const int delay = latency();
        check(delay == morvox::Engine::latency(static_cast<int>(getValue(0))),
              "after activate the delay is not the program's", delay);
        if (knownBefore >= 0 && delay != knownBefore && host_->offersExtensions)
            check(host_->latencyChanges > changesBefore, "a new delay was not announced from inside activate", delay);
    }

    /// latency.get, with what a host may rely on.
    int latency()
    {
        const std::uint32_t answer = latency_->get(plugin_);
        check(answer == 475 || answer == 541, "latency.get answered a delay that is neither 475 nor 541",
              static_cast<long>(answer));
        const int delay = static_cast<int>(answer);
        if (active()) {
            if (activeLatency_ < 0)
                activeLatency_ = delay;
            check(delay == activeLatency_, "the delay changed while active", delay);
        }
        hostKnownLatency_ = delay;
        return delay;
    }

    /// While active, a program whose delay is not the one the host was
    /// given must have asked for a restart.
    void checkDelay()
    {
        if (!active() || activeLatency_ < 0 || !plugin_)
            return;
        const int program = static_cast<int>(getValue(0));
        if (morvox::Engine::latency(program) != activeLatency_)
            check(host_->restartRequests > restartsAtActivate_, "a program with another delay asked for no restart",
                  program);
    }

    double getValue(clap_id id)
    {
        double value = -12345.0;
        const bool ok = params_->get_value(plugin_, id, &value);
        if (id != 0) {
            check(!ok, "get_value answered for a parameter that does not exist", static_cast<long>(id));
            return 0.0;
        }
        check(ok, "get_value failed for the Program parameter");
        check(isProgramValue(value), "get_value answered no program", static_cast<long>(value * 1000));
        return value;
    }

    void process(Reader& in)
    {
        const std::uint8_t frameSelector = in.byte();
        std::uint32_t n = frameSelector == 0 ? maxFrames_
            : frameSelector == 1             ? maxFrames_ + 1
                                             : in.word16() % (kMaxBlock + 1);
        n = std::min(n, kMaxBlock + 1);
        const std::uint8_t layout = in.byte();
        const bool inPlace = layout & 1;
        const int shape = layout >> 3 & 7;
        const bool coded = in.byte() & 1;
        const int patternLength = in.byte() + 1;
        float pattern[256];
        for (int i = 0; i < patternLength; ++i)
            pattern[i] = coded ? codedSample(in.byte()) : in.float32();
        EventList events;
        events.read(in, n);
        if (samples_ + static_cast<long>(n) > kSampleBudget)
            return;
        samples_ += n;
        ++totals.blocks;
        totals.samples += n;

        // One or two channels on one or two ports, each exactly n samples
        // so that the sanitizer sees any access past them.
        const int channels = shape == 6 ? 2 : 1;
        const int ports = shape == 7 ? 2 : (shape == 5 ? 0 : 1);
        Buffer<float> in0[2][2], out0[2][2], prior[2][2];
        float* inPtr[2][2] = {};
        float* outPtr[2][2] = {};
        clap_audio_buffer inputs[2] = {}, outputs[2] = {};
        for (int p = 0; p < std::max(ports, 1); ++p) {
            for (int c = 0; c < channels; ++c) {
                in0[p][c] = allocate<float>(n);
                out0[p][c] = allocate<float>(n);
                prior[p][c] = allocate<float>(n);
                for (std::uint32_t i = 0; i < n; ++i) {
                    in0[p][c].get()[i] = pattern[(i + static_cast<std::uint32_t>(c + p)) % patternLength];
                    out0[p][c].get()[i] = inPlace ? in0[p][c].get()[i] : std::numeric_limits<float>::quiet_NaN();
                }
                inPtr[p][c] = inPlace ? out0[p][c].get() : in0[p][c].get();
                outPtr[p][c] = out0[p][c].get();
                if (n)
                    std::memcpy(prior[p][c].get(), outPtr[p][c], n * sizeof(float));
            }
            inputs[p] = {inPtr[p], nullptr, static_cast<std::uint32_t>(channels), 0,
                         ((layout & 2) ? std::uint64_t{1} : 0) | ((layout & 4) ? ~std::uint64_t{1} : 0)};
            outputs[p] = {outPtr[p], nullptr, static_cast<std::uint32_t>(channels), 0,
                          (layout & 4) ? ~std::uint64_t{0} : 0};
        }
        clap_process block{};
        block.steady_time = (layout & 64) ? -1 : samples_;
        block.frames_count = n;
        block.audio_inputs = ports ? inputs : nullptr;
        block.audio_outputs = ports ? outputs : nullptr;
        block.audio_inputs_count = static_cast<std::uint32_t>(ports);
        block.audio_outputs_count = static_cast<std::uint32_t>(ports);
        block.in_events = events.list();
        block.out_events = &kOutEvents;

        const int before = static_cast<int>(getValue(0));
        host_->onAudioThread = true;
        const std::int32_t result = plugin_->process(plugin_, &block);
        host_->onAudioThread = false;
        checkHostMode();
        const int expected = result == CLAP_PROCESS_ERROR ? before : events.programAfter(before);
        check(getValue(0) == expected, "process left another program than its events select", expected);

        const bool valid = shape < 5 && n <= maxFrames_;
        if (stage_ != Stage::Processing)
            check(result == CLAP_PROCESS_ERROR, "process succeeded in the wrong state", static_cast<long>(stage_));
        else if (valid)
            check(result != CLAP_PROCESS_ERROR, "process failed on a valid block", n);
        for (int p = 0; p < std::max(ports, 1); ++p) {
            for (int c = 0; c < channels && n; ++c) {
                if (result == CLAP_PROCESS_ERROR) {
                    check(std::memcmp(prior[p][c].get(), outPtr[p][c], n * sizeof(float)) == 0,
                          "process answered an error but wrote its output", n);
                } else if (shape < 5) {
                    for (std::uint32_t i = 0; i < n; ++i)
                        check(std::isfinite(outPtr[p][c][i]), "an output sample is not finite", i);
                }
            }
        }
    }

    void load(Reader& in)
    {
        const std::uint8_t source = in.byte();
        Stream stream;
        if (source & 1) {
            const unsigned char tag[4] = {'M', 'r', 'v', 'x'};
            stream.bytes.assign(tag, tag + 4);
            const std::uint32_t version = (source & 2) ? 1 : in.word();
            const std::uint8_t p = in.byte();
            const std::uint32_t program = p < 200 ? p % 10u : in.word();
            for (std::uint32_t word : {version, program})
                for (int i = 0; i < 4; ++i)
                    stream.bytes.push_back(static_cast<unsigned char>(word >> (8 * i)));
            if (source & 4) {
                const int tail = in.byte() % 16 + 1;
                for (int i = 0; i < tail; ++i)
                    stream.bytes.push_back(in.byte());
            }
            if (source & 8)
                stream.bytes.resize(in.byte() % kStateBytes);
        } else {
            const int length = in.byte() % 40;
            for (int i = 0; i < length; ++i)
                stream.bytes.push_back(in.byte());
        }
        const std::uint8_t behaviour = in.byte();
        stream.chunk = behaviour & 15;
        const int end = behaviour >> 4 & 3;
        stream.errorAtStop = end == 1 || end == 2;
        if (end >= 2)
            stream.stopAt = in.byte();

        const double before = getValue(0);
        const int rescansBefore = host_->rescans;
        const clap_istream istream = {&stream, streamRead};
        const bool ok = state_->load(plugin_, &istream);
        const double after = getValue(0);

        std::uint32_t program = 0;
        const bool validAtStart =
            isValidState(stream.bytes.data(), std::min(stream.presented(), kStateBytes), &program);
        const bool validWhole = stream.presented() == kStateBytes && validAtStart;
        if (!ok) {
            check(after == before, "a refused state changed the program", static_cast<long>(after));
            check(!(validWhole && !stream.errorAtStop && stage_ != Stage::Created), "a valid state was refused",
                  static_cast<long>(stream.chunk));
            return;
        }
        ++totals.loadsAccepted;
        check(stream.errorAtStop ? validAtStart : validWhole, "a load accepted what is no saved state",
              static_cast<long>(stream.presented()));
        check(after == program, "a loaded state did not set its program", static_cast<long>(after));
        if (after != before && host_->offersExtensions)
            check(host_->rescans > rescansBefore, "a loaded state changed the value without a rescan");
    }

    void save(Reader& in)
    {
        const std::uint8_t behaviour = in.byte();
        Stream stream;
        stream.chunk = behaviour & 15;
        const int end = behaviour >> 4 & 3;
        if (end == 1 || end == 2) {
            stream.stopAt = in.byte();
            stream.errorAtStop = end == 1;
        }
        const clap_ostream ostream = {&stream, streamWrite};
        const bool ok = state_->save(plugin_, &ostream);
        if (stream.stopAt == SIZE_MAX && stage_ != Stage::Created)
            check(ok, "state.save failed on a stream that takes every byte");
        if (!ok)
            return;
        ++totals.saves;
        // What was saved loads back, in one piece, to the same value.
        const double before = getValue(0);
        Stream back;
        back.bytes = stream.bytes;
        const clap_istream istream = {&back, streamRead};
        check(state_->load(plugin_, &istream), "a saved state did not load back",
              static_cast<long>(stream.bytes.size()));
        check(getValue(0) == before, "a saved state loaded back as another program");
    }

    static clap_id readParamId(Reader& in)
    {
        return in.byte() < 224 ? 0 : in.word();
    }

    static std::uint32_t readCapacity(Reader& in)
    {
        constexpr std::uint32_t kLarge[5] = {64, 255, 256, 1024, 4096};
        const std::uint8_t b = in.byte();
        return b < 64 ? b : kLarge[b % 5];
    }

    /// value_to_text into exactly `capacity` bytes; the text, or false.
    bool text(clap_id id, double value, std::uint32_t capacity, char* out)
    {
        Buffer<char> buffer = allocate<char>(capacity);
        if (capacity)
            std::memset(buffer.get(), 'x', capacity);
        const bool ok = params_->value_to_text(plugin_, id, value, buffer.get(), capacity);
        if (id != 0)
            check(!ok, "value_to_text answered for a parameter that does not exist", static_cast<long>(id));
        if (!ok)
            return false;
        check(capacity > 0 && std::memchr(buffer.get(), 0, capacity) != nullptr,
              "value_to_text wrote no text terminated within the capacity", static_cast<long>(capacity));
        std::memcpy(out, buffer.get(), std::min<std::size_t>(std::strlen(buffer.get()) + 1, 256));
        out[255] = '\0';
        return true;
    }

    void valueToText(Reader& in)
    {
        const clap_id id = readParamId(in);
        const double value = codedValue(in);
        const std::uint32_t capacity = readCapacity(in);
        char name[256];
        const bool ok = text(id, value, capacity, name);
        const bool whole = capacity >= 64;
        if (id == 0 && value >= 0.0 && value <= 7.0 && whole)
            check(ok, "value_to_text failed for a value in the Program's range", static_cast<long>(value * 1000));
        if (!ok || !whole)
            return;
        // The name reads back as a program whose text is the same name.
        double back = -1.0;
        check(params_->text_to_value(plugin_, 0, name, &back), "a program's name does not read back");
        check(isProgramValue(back), "text_to_value answered no program", static_cast<long>(back * 1000));
        char again[256];
        check(text(0, back, 256, again) && std::strcmp(name, again) == 0,
              "a program's name reads back as another program", static_cast<long>(back));
    }

    void textToValue(Reader& in)
    {
        const clap_id id = readParamId(in);
        const std::uint8_t source = in.byte();
        std::vector<char> chars;
        if (source & 1) {
            char name[256] = {};
            text(0, in.byte() % 8, 256, name);
            chars.assign(name, name + std::strlen(name));
            const std::uint8_t cut = in.byte();
            if (cut >= 128)
                chars.push_back(static_cast<char>(in.byte()));
            else if (cut < 64)
                chars.resize(std::min<std::size_t>(cut, chars.size()));
        } else {
            const int length = in.byte() % 40;
            for (int i = 0; i < length; ++i)
                chars.push_back(static_cast<char>(in.byte()));
        }
        chars.push_back('\0');
        Buffer<char> textBuffer = allocate<char>(chars.size());
        std::memcpy(textBuffer.get(), chars.data(), chars.size());
        double value = -12345.0;
        const bool ok = params_->text_to_value(plugin_, id, textBuffer.get(), &value);
        if (id != 0)
            check(!ok, "text_to_value answered for a parameter that does not exist", static_cast<long>(id));
        if (ok)
            check(isProgramValue(value), "text_to_value answered no program", static_cast<long>(value * 1000));
    }

    void moduleCall(Reader& in)
    {
        const int kind = in.byte() % 4;
        if (kind == 0) {
            const clap_plugin_entry* entry = module->entry();
            check(entry->init(modulePath), "a nested entry init failed");
            const auto* factory = static_cast<const clap_plugin_factory*>(entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
            check(factory && factory->get_plugin_count(factory) == 1 && factory->get_plugin_descriptor(factory, 0) &&
                      !factory->get_plugin_descriptor(factory, 1),
                  "the factory lists other than one plug-in");
            entry->deinit();
            check(module->factory() != nullptr, "a nested deinit closed the module");
            return;
        }
        if (kind == 3) {
            // Created and destroyed without init, as hosts that only scan do.
            Host host;
            const clap_plugin_factory* factory = module->factory();
            const clap_plugin* plugin = factory->create_plugin(factory, &host.host, morvox::test::kClapPluginId);
            check(plugin != nullptr, "create_plugin gave no instance");
            plugin->destroy(plugin);
            return;
        }
        std::vector<char> id(in.byte() % 24 + 1, '\0');
        for (std::size_t i = 0; i + 1 < id.size(); ++i)
            id[i] = static_cast<char>(in.byte());
        if (kind == 1) {
            Host host;
            const clap_plugin_factory* factory = module->factory();
            const clap_plugin* plugin = factory->create_plugin(factory, &host.host, id.data());
            if (std::strcmp(id.data(), morvox::test::kClapPluginId) != 0)
                check(plugin == nullptr, "create_plugin made an instance of an unknown id");
            if (plugin)
                plugin->destroy(plugin);
            return;
        }
        const void* extension = plugin_->get_extension(plugin_, id.data());
        const bool known = std::strcmp(id.data(), CLAP_EXT_PARAMS) == 0 ||
            std::strcmp(id.data(), CLAP_EXT_STATE) == 0 || std::strcmp(id.data(), CLAP_EXT_LATENCY) == 0 ||
            std::strcmp(id.data(), CLAP_EXT_AUDIO_PORTS) == 0;
        check(known || extension == nullptr, "get_extension answered an unknown id");
    }

    void audioPorts(Reader& in)
    {
        const bool isInput = in.byte() & 1;
        const std::uint32_t index = in.word();
        check(ports_->count(plugin_, isInput) == 1, "not one audio port each way");
        clap_audio_port_info info;
        std::memset(&info, 0x5A, sizeof info);
        const bool ok = ports_->get(plugin_, index, isInput, &info);
        check(ok == (index == 0), "audio-ports get answered wrongly for an index", static_cast<long>(index));
        if (ok)
            check(info.channel_count == 1 && std::memchr(info.name, 0, sizeof info.name) != nullptr,
                  "the audio port is not one mono channel with a name");
    }

    void setHostMode(std::uint8_t b)
    {
#if FUZZ_HAS_MXCSR
        hostMode_ = 0x1F80u | ((b & 1u) ? 0x8000u : 0u) | ((b & 2u) ? 0x40u : 0u) | ((b >> 2 & 3u) << 13);
        _mm_setcsr(hostMode_);
#else
        (void)b;
#endif
    }

    void checkHostMode() const
    {
#if FUZZ_HAS_MXCSR
        check((_mm_getcsr() & ~0x3Fu) == hostMode_, "process did not hand back the host's floating-point mode",
              static_cast<long>(_mm_getcsr()));
#endif
    }

    std::unique_ptr<Host> host_;
    const clap_plugin* plugin_ = nullptr;
    const clap_plugin_params* params_ = nullptr;
    const clap_plugin_latency* latency_ = nullptr;
    const clap_plugin_state* state_ = nullptr;
    const clap_plugin_audio_ports* ports_ = nullptr;
    Stage stage_ = Stage::Created;
    std::uint32_t maxFrames_ = 0;
    /// The delay answered first in this activation (-1: not asked yet),
    /// and the last one the host heard of (what activate must announce a
    /// change against).
    int activeLatency_ = -1;
    int hostKnownLatency_ = -1;
    int restartsAtActivate_ = 0;
    long samples_ = 0;
    unsigned hostMode_ = 0x1F80u;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    static morvox::test::ClapModule loaded(modulePath);
    if (!loaded.ok()) {
        std::fprintf(stderr, "%s: %s\n", kName, loaded.error().c_str());
        std::abort();
    }
    module = &loaded;
    std::atexit(printTotals);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Reader in(data, size);
    Session session;
    session.run(in);
    return 0;
}

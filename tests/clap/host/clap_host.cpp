/*
 * Loads a CLAP plug-in, acts as its host and drives it through a repeatable test session.
 * ClapModule opens the library and yields a factory, from which ClapInstance creates one plug-in
 * and wraps its calls, tracking how far it has been activated so that teardown runs in the right
 * order. Events and saved state reach the plug-in through small callback adapters over vectors.
 * fixedSession and sessionInput generate the same steps and signal on every run, and playSession
 * feeds both to an instance that must already be activated and processing.
 */
#include "tests/clap/host/clap_host.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "tools/host/loaded_module.h"

namespace morvox::test {

namespace {

// --- Event lists and streams ----------------------------------------------------

std::uint32_t eventCount(const clap_input_events* list)
{
    return static_cast<std::uint32_t>(static_cast<const ClapEvents*>(list->ctx)->size());
}

// The pointer aims into the caller's vector, so it holds only while that vector is left unchanged.
// An index past the end gives null.
const clap_event_header* eventAt(const clap_input_events* list, std::uint32_t index)
{
    const auto& events = *static_cast<const ClapEvents*>(list->ctx);
    return index < events.size() ? &events[index].header : nullptr;
}

// Events the plug-in sends out are dropped: each push is answered with false, and the list needs
// no context.
bool refusePush(const clap_output_events*, const clap_event_header*)
{
    return false;
}

// State behind both stream callbacks. It borrows the vector, which must outlive the stream call.
struct ByteStream {
    std::vector<unsigned char>* bytes;
    // Read offset only; writes append at the end of the vector.
    std::size_t position;
    // Upper limit on bytes moved per call, which forces the plug-in to cope with short reads and
    // writes.
    std::size_t chunk;
    bool failing;
};

std::int64_t streamRead(const clap_istream* stream, void* buffer, std::uint64_t size)
{
    auto& s = *static_cast<ByteStream*>(stream->ctx);
    const std::size_t left = s.bytes->size() - s.position;
    // A failing source still hands over every byte first and reports the error where the end would
    // be. Ten bytes with a chunk of 4 and large requests read as 4, 4, 2, then 0, or -1 when
    // failing.
    if (left == 0)
        return s.failing ? -1 : 0;
    const std::size_t n = std::min({left, s.chunk, static_cast<std::size_t>(size)});
    std::memcpy(buffer, s.bytes->data() + s.position, n);
    s.position += n;
    return static_cast<std::int64_t>(n);
}

std::int64_t streamWrite(const clap_ostream* stream, const void* buffer, std::uint64_t size)
{
    auto& s = *static_cast<ByteStream*>(stream->ctx);
    // Unlike a failing read, a failing write is refused from the first call, so nothing is stored.
    if (s.failing)
        return -1;
    // The return value tells the plug-in how much was taken. An 8-byte buffer with a chunk of 3
    // needs three calls, taking 3, 3 and 2.
    const std::size_t n = std::min(s.chunk, static_cast<std::size_t>(size));
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    s.bytes->insert(s.bytes->end(), bytes, bytes + n);
    return static_cast<std::int64_t>(n);
}

}  // namespace

ClapModule::ClapModule(const std::string& path)
{
    handle_ = host::openModule(path, error_);
    if (!handle_)
        return;
    // Each check guards the next: init is called only on an entry that exists and has a compatible
    // version. Any failure leaves initialised_ false, with the reason in error_.
    entry_ = static_cast<const clap_plugin_entry*>(host::moduleSymbol(handle_, "clap_entry"));
    if (!entry_)
        error_ = path + " exports no clap_entry";
    else if (!clapVersionIsCompatible(entry_->clap_version))
        error_ = path + " declares an incompatible CLAP version";
    else if (!entry_->init(path.c_str()))
        error_ = "the entry's init answered false";
    else
        initialised_ = true;
}

ClapModule::~ClapModule()
{
    // deinit pairs only with an init that succeeded, and it must run before the library holding
    // its code is closed.
    if (initialised_)
        entry_->deinit();
    if (handle_)
        host::closeModule(handle_);
}

const clap_plugin_factory* ClapModule::factory() const
{
    return initialised_ ? static_cast<const clap_plugin_factory*>(entry_->get_factory(CLAP_PLUGIN_FACTORY_ID))
                        : nullptr;
}

// The -1 fields are CLAP wildcards, so the change applies to the parameter as a whole and not to
// one note, port, channel or key.
clap_event_param_value paramValueEvent(std::uint32_t time, double value, clap_id param)
{
    clap_event_param_value event{};
    event.header = {sizeof event, time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
    event.param_id = param;
    event.cookie = nullptr;
    event.note_id = -1;
    event.port_index = -1;
    event.channel = -1;
    event.key = -1;
    event.value = value;
    return event;
}

ClapInstance::ClapInstance(const ClapModule& module, const char* id)
{
    host_.clap_version = kClapVersion;
    // The plug-in is given the address of host_ and the callbacks find their way back through this
    // pointer, so the instance must stay at one address for its whole life.
    host_.host_data = this;
    host_.name = "Morvox test host";
    host_.vendor = "Morvox";
    host_.url = "";
    host_.version = "1.0";
    host_.get_extension = [](const clap_host* host, const char* extension) -> const void* {
        auto* self = static_cast<ClapInstance*>(host->host_data);
        if (std::strcmp(extension, CLAP_EXT_PARAMS) == 0)
            return &self->hostParams_;
        if (std::strcmp(extension, CLAP_EXT_LATENCY) == 0)
            return &self->hostLatency_;
        return nullptr;
    };
    // The callbacks only count: the plug-in may call them from process.
    host_.request_restart = [](const clap_host* host) {
        static_cast<ClapInstance*>(host->host_data)->restartRequests_.fetch_add(1);
    };
    host_.request_process = [](const clap_host*) {};
    host_.request_callback = [](const clap_host*) {};
    hostParams_.rescan = [](const clap_host* host, std::uint32_t flags) {
        // Rescans without the values flag are not counted.
        if (flags & CLAP_PARAM_RESCAN_VALUES)
            static_cast<ClapInstance*>(host->host_data)->valueRescans_.fetch_add(1);
    };
    hostParams_.clear = [](const clap_host*, clap_id, std::uint32_t) {};
    hostParams_.request_flush = [](const clap_host*) {};
    hostLatency_.changed = [](const clap_host* host) {
        static_cast<ClapInstance*>(host->host_data)->latencyChanges_.fetch_add(1);
    };

    const clap_plugin_factory* factory = module.factory();
    // The host structure has to be complete by now, since the plug-in may use it from
    // create_plugin onwards.
    plugin_ = factory ? factory->create_plugin(factory, &host_, id) : nullptr;
    // plugin_ is kept even when init fails, because CLAP still requires the host to destroy it.
    initialised_ = plugin_ && plugin_->init(plugin_);
}

// Unwinds in the order CLAP demands: stop processing, deactivate, destroy. Steps that were never
// reached are skipped.
ClapInstance::~ClapInstance()
{
    if (!plugin_)
        return;
    if (processing_)
        stopProcessing();
    if (active_)
        deactivate();
    plugin_->destroy(plugin_);
}

bool ClapInstance::activate(double sampleRate, std::uint32_t maxFrames, std::uint32_t minFrames)
{
    // The plug-in takes the minimum before the maximum, the reverse of this method's own
    // parameters.
    const bool ok = plugin_->activate(plugin_, sampleRate, minFrames, maxFrames);
    // A failed call does not clear an earlier success, so the destructor still deactivates.
    active_ = active_ || ok;
    return ok;
}

void ClapInstance::deactivate()
{
    plugin_->deactivate(plugin_);
    active_ = processing_ = false;
}

bool ClapInstance::startProcessing()
{
    const bool ok = plugin_->start_processing(plugin_);
    processing_ = processing_ || ok;
    return ok;
}

void ClapInstance::stopProcessing()
{
    plugin_->stop_processing(plugin_);
    processing_ = false;
}

std::int32_t ClapInstance::process(const float* in, float* out, std::uint32_t n, const ClapEvents& events,
                                   std::uint64_t inputConstantMask) const
{
    // CLAP uses one buffer type for input and output, hence the cast. in and out may be the same
    // pointer for in-place processing.
    float* inputs[1] = {const_cast<float*>(in)};
    float* outputs[1] = {out};
    const clap_audio_buffer input = {inputs, nullptr, 1, 0, inputConstantMask};
    clap_audio_buffer output = {outputs, nullptr, 1, 0, ~0ull};  // the plug-in must clear it
    const clap_input_events inEvents = {const_cast<ClapEvents*>(&events), eventCount, eventAt};
    const clap_output_events outEvents = {nullptr, refusePush};
    // One mono port each way. The -1 means no steady time is available, and the null transport
    // means free running.
    const clap_process block = {-1, n, nullptr, &input, &output, 1, 1, &inEvents, &outEvents};
    const std::int32_t status = plugin_->process(plugin_, &block);
    // Looks only at the mask, not at the samples. An empty block is exempt, as it has no output to
    // describe.
    if (status != CLAP_PROCESS_ERROR && n > 0 && output.constant_mask != 0)
        return CLAP_PROCESS_ERROR;  // non-constant output marked constant
    return status;
}

void ClapInstance::flush(const ClapEvents& events) const
{
    const clap_input_events inEvents = {const_cast<ClapEvents*>(&events), eventCount, eventAt};
    const clap_output_events outEvents = {nullptr, refusePush};
    params()->flush(plugin_, &inEvents, &outEvents);
}

// Reads the parameter with id 0. A failed read gives -1.0.
double ClapInstance::program() const
{
    double value = -1.0;
    if (!params()->get_value(plugin_, 0, &value))
        return -1.0;
    return value;
}

bool ClapInstance::save(std::vector<unsigned char>* bytes, std::size_t chunk, bool failing) const
{
    bytes->clear();
    ByteStream sink = {bytes, 0, chunk, failing};
    const clap_ostream stream = {&sink, streamWrite};
    return state()->save(plugin_, &stream);
}

bool ClapInstance::load(const std::vector<unsigned char>& bytes, std::size_t chunk, bool failing) const
{
    // ByteStream holds a pointer to a mutable vector, so the const input is copied first.
    std::vector<unsigned char> copy = bytes;
    ByteStream source = {&copy, 0, chunk, failing};
    const clap_istream stream = {&source, streamRead};
    return state()->load(plugin_, &stream);
}

// --- The fixed session ----------------------------------------------------------

namespace {

/// xorshift32: the same numbers everywhere.
class Draw {
public:
    // The state must never be zero, since shifts and xors would then yield zero forever. The
    // nonzero seed ensures that.
    std::uint32_t next()
    {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }
    // Gives 0 to n - 1; n must not be zero.
    std::uint32_t below(std::uint32_t n) { return next() % n; }

private:
    std::uint32_t state_ = 0x2545f491u;
};

}  // namespace

// All choices come from one generator, so adding, removing or reordering a draw changes every step
// after it.
std::vector<SessionStep> fixedSession()
{
    constexpr std::uint32_t kSizes[] = {0, 1, 2, 3, 7, 64, 441, 512, 1000, 2719, 2720, 4096, kSessionMaxFrames};
    constexpr std::uint32_t kSizeCount = sizeof kSizes / sizeof kSizes[0];
    Draw draw;
    std::vector<SessionStep> steps;
    for (int program = 0; program < 8; ++program) {
        // Into the program at the start of a block, then blocks of every
        // size with whatever a host may do between and inside them.
        steps.push_back({SessionStep::Block, 512, {{0, static_cast<double>(program)}}});
        for (int round = 0; round < 24; ++round) {
            SessionStep step{SessionStep::Block, kSizes[draw.below(kSizeCount)], {}};
            // Results 0 to 2 insert an extra step ahead of the block, 3 to 6 alter the block
            // itself, and 7 to 11 leave it plain.
            switch (draw.below(12)) {
            case 0:
                steps.push_back({SessionStep::Reset, 0, {}});
                break;
            case 1:
                steps.push_back({SessionStep::Restart, 0, {}});
                break;
            case 2:
                steps.push_back({SessionStep::Flush, 0, {{0, static_cast<double>(draw.below(8))}}});
                break;
            case 3:
            case 4: {
                // One to three changes at offsets anywhere in the block or
                // just past it; values on and between programs, and NaN.
                const std::uint32_t changes = 1 + draw.below(3);
                std::uint32_t time = 0;
                for (std::uint32_t c = 0; c < changes; ++c) {
                    // Offsets accumulate, which keeps the events sorted by time as CLAP requires.
                    // In a 64-frame block, draws of 50 and 40 give times 50 and 90, and the second
                    // is capped to 65, one past the block's end offset.
                    time += draw.below(step.frames + 2);
                    const std::uint32_t kind = draw.below(6);
                    // Kinds 0 to 3 give a whole program number, 4 a value such as 2.375, and 5
                    // NaN. Only the chosen branch draws again, so NaN consumes one number fewer.
                    const double value = kind == 5 ? std::numeric_limits<double>::quiet_NaN()
                        : kind == 4                ? draw.below(8) + 0.375
                                                   : static_cast<double>(draw.below(8));
                    step.events.emplace_back(std::min(time, step.frames + 1), value);
                }
                break;
            }
            case 5:
                step.constantInput = true;
                break;
            case 6:
                step.inPlace = true;
                break;
            default:
                break;
            }
            steps.push_back(step);
        }
        // Selects the program again whatever the rounds left behind, then runs a long block on it.
        steps.push_back({SessionStep::Block, 4096, {{0, static_cast<double>(program)}}});
    }
    return steps;
}

// Only blocks consume audio. The input passed to playSession must hold at least this many samples.
std::size_t sessionFrames(const std::vector<SessionStep>& steps)
{
    std::size_t frames = 0;
    for (const auto& step : steps)
        frames += step.kind == SessionStep::Block ? step.frames : 0;
    return frames;
}

std::vector<float> sessionInput(std::size_t length)
{
    std::vector<float> x(length);
    Draw noise;
    double phase = 0.0;
    for (std::size_t i = 0; i < length; ++i) {
        // A glide up and down over 6 s, a parabola per half cycle, an
        // envelope that rises and falls every 2 s; basic double
        // operations only, each exactly rounded by IEEE 754.
        const double position = static_cast<double>(i % 264600) / 132300.0;
        const double glide = position < 1.0 ? position : 2.0 - position;
        phase += 2.0 * (90.0 + 810.0 * glide) / 44100.0;
        // Keeps phase within -1 to 1. One subtraction is enough, as the largest increment is about
        // 0.041.
        if (phase >= 1.0)
            phase -= 2.0;
        const double magnitude = phase < 0.0 ? -phase : phase;
        // Peaks at the middle of each half cycle: phase 0.5 gives 4 * 0.5 * 0.5 = 1, and -0.5
        // gives -1.
        const double tone = 4.0 * phase * (1.0 - magnitude);
        const double envelope = static_cast<double>(i % 88200) / 88200.0;
        // Reinterprets the 32 bits as signed, which scales to the range from -1 up to just below
        // 1.
        const double white = static_cast<std::int32_t>(noise.next()) / 2147483648.0;
        // The gain runs from 0.1 to 0.9 and the mix weights sum to 1, so samples stay within about
        // 0.9 of zero.
        x[i] = static_cast<float>((0.1 + 0.8 * envelope) * (0.7 * tone + 0.3 * white));
    }
    return x;
}

// The caller must ensure that position plus the step's frames stays within input. A constant block
// repeats its first sample, and an empty one reads nothing.
std::vector<float> blockInput(const SessionStep& step, const std::vector<float>& input, std::size_t position)
{
    const auto* from = input.data() + position;
    if (step.constantInput)
        return std::vector<float>(step.frames, step.frames > 0 ? from[0] : 0.0f);
    return std::vector<float>(from, from + step.frames);
}

bool playSession(ClapInstance& instance, const std::vector<SessionStep>& steps, const std::vector<float>& input,
                 std::vector<float>& output, double sampleRate)
{
    // Sized once up front, so pointers into it stay valid during the run. After an early failure
    // the unplayed part remains zero.
    output.assign(sessionFrames(steps), 0.0f);
    std::size_t position = 0;
    for (const auto& step : steps) {
        ClapEvents events;
        for (const auto& [time, value] : step.events)
            events.push_back(paramValueEvent(time, value));
        switch (step.kind) {
        case SessionStep::Reset:
            instance.reset();
            break;
        case SessionStep::Restart:
            instance.stopProcessing();
            instance.deactivate();
            // Blocks may be as long as kSessionMaxFrames, so the plug-in is reactivated with that
            // limit.
            if (!instance.activate(sampleRate, kSessionMaxFrames) || !instance.startProcessing())
                return false;
            break;
        case SessionStep::Flush:
            // Processing is stopped around the flush, so the events arrive outside any block.
            instance.stopProcessing();
            instance.flush(events);
            if (!instance.startProcessing())
                return false;
            break;
        case SessionStep::Block: {
            std::vector<float> in = blockInput(step, input, position);
            // Keeps only the first sample, which the constant mask declares valid for the whole
            // block. A plug-in that reads further produces huge output. The check on empty avoids
            // stepping past the end.
            if (step.constantInput)
                std::fill(in.begin() + (in.empty() ? 0 : 1), in.end(), 1e30f);  // never to be read
            float* out = output.data() + position;
            // The input is placed in the output buffer first, and that same pointer is then passed
            // for both.
            if (step.inPlace)
                std::copy(in.begin(), in.end(), out);
            const std::uint64_t mask = step.constantInput ? 1u : 0u;
            // Any other status ends the session, including the ones that let a host put the
            // plug-in to sleep.
            if (instance.process(step.inPlace ? out : in.data(), out, step.frames, events, mask) !=
                CLAP_PROCESS_CONTINUE)
                return false;
            // Input and output share this position, and only blocks move it.
            position += step.frames;
            break;
        }
        }
    }
    return true;
}

}  // namespace morvox::test

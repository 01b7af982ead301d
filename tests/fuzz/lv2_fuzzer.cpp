// libFuzzer target for the LV2 front end: the fuzzer's input is read as a
// sequence of host actions on the bundle's shared object, opened by dlopen
// and driven through its `lv2_descriptor` alone, on two instances at once
// (so that state shared between instances would show): instantiate at any
// rate, with or without an unknown feature; connect ports, leaving some
// unconnected and the audio ports in place or on separate buffers; any
// value on the program port (NaN, infinities, negative, huge); activate,
// run with any block size from 0 to 70000 samples, deactivate; cleanup
// and instantiate again. Every call keeps to LV2's order of calls (run
// only between activate and deactivate, deactivate before cleanup); within
// it anything goes. Built with AddressSanitizer and
// UndefinedBehaviorSanitizer; besides their reports, a crash is
//   - an output sample that is not finite, or an input buffer written;
//   - a latency port that reads other than 475 or 541 after a run, or not
//     the delay of the program the program port's values selected (the
//     nearest program, halves up, clamped to 0 .. 7; NaN and infinities
//     keep the program; a new instance starts with program 0, an
//     unconnected port keeps the program);
//   - no instance at a rate of 1 Hz .. 10 MHz, an answer to an unknown
//     extension, another descriptor than the one at index 0;
//   - a run that does not hand back the host's floating-point mode.
//
// Input layout: one action after another until the input runs out; each
// starts with a byte whose value modulo 10 picks it, most followed by a
// byte whose bit 0 picks the instance (missing bytes read as zero):
//   0  instantiate (after a deactivate and cleanup of what the slot holds):
//      rate (1: below 16 a table of odd and invalid rates, else 8 raw
//      bytes), features (1: bit 0 an unknown feature offered).
//   1  connect: port (1, modulo 4), to (1, modulo 4): 0 nothing, 1 the
//      port's own buffer or control value, 2 for an audio port the buffer
//      shared by input and output (in place), 3 as 1.
//   2  program port value (1: bit 0 four raw float bytes follow, else a
//      coded control value, fuzz_input.h).
//   3  activate.   4  deactivate.   6  cleanup.
//   5  run: length (1: 0 none, below 200 two bytes modulo 20001, else four
//      bytes modulo 70001), then the samples as in the VST 2 fuzzer
//      (encoding, pattern length, pattern).
//   7  host floating-point mode (1), as in the VST 2 fuzzer.
//   8  extension_data of an unknown URI: length (1) modulo 24 and bytes.
//   9  lv2_descriptor of an index (4).
// The session starts with instance 0 at 48 kHz, every port connected, and
// active. At most 70000 samples are processed per input.
#include <lv2/core/lv2.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "engine/engine.h"
#include "tests/fuzz/fuzz_input.h"
#include "tools/host/loaded_module.h"

#if defined(__SSE2__)
#include <xmmintrin.h>
#define FUZZ_HAS_MXCSR 1
#else
#define FUZZ_HAS_MXCSR 0
#endif

namespace {

using morvox::fuzz::codedSample;
using morvox::fuzz::codedValue;
using morvox::fuzz::Reader;

constexpr char kName[] = "LV2 fuzzer";
constexpr long kSampleBudget = 70000;
constexpr std::uint32_t kPortCount = 4;  // in, out, program, latency

void check(bool condition, const char* what, long detail = 0)
{
    if (!condition)
        morvox::fuzz::fail(kName, what, detail);
}

using DescriptorFunction = const LV2_Descriptor* (*)(std::uint32_t);
DescriptorFunction descriptorOf = nullptr;
const LV2_Descriptor* descriptor = nullptr;

struct Totals {
    long instances = 0;
    long runs = 0;
    long samples = 0;
    long programValues = 0;
} totals;

void printTotals()
{
    std::printf("%s: %ld instances, %ld runs, %ld samples, %ld program port values\n", kName, totals.instances,
                totals.runs, totals.samples, totals.programValues);
}

/// The program a value on the program port selects: the nearest, halves
/// up, clamped to 0 .. 7; NaN and infinities keep `current`.
int programForPortValue(float value, int current)
{
    if (!std::isfinite(value))
        return current;
    const double clamped = std::clamp(static_cast<double>(value), 0.0, 7.0);
    return static_cast<int>(std::floor(clamped + 0.5));
}

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
using Samples = std::unique_ptr<float, FreeDeleter>;

/// `n` samples in memory the sanitizer sees at its exact size.
Samples allocate(std::uint32_t n)
{
    return Samples(static_cast<float*>(std::malloc(std::max<std::size_t>(n, 1) * sizeof(float))));
}

/// One instance as a host holds it: what each port is connected to, and
/// the control values, which live here for the instance's whole life.
struct Slot {
    LV2_Handle handle = nullptr;
    bool active = false;
    enum class Audio { None, Own, Shared } audio[2] = {Audio::Own, Audio::Own};
    bool controlConnected[2] = {true, true};
    float program = 0.0f;
    float latency = -1.0f;
    /// The program the port's values selected so far.
    int expected = 0;
};

class Session {
public:
    Session()
    {
        instantiate(slots_[0], 48000.0, false);
        activate(slots_[0]);
    }
    ~Session()
    {
        for (Slot& slot : slots_)
            cleanup(slot);
#if FUZZ_HAS_MXCSR
        _mm_setcsr(0x1F80);
#endif
    }

    void run(Reader& in)
    {
        while (!in.done()) {
            const int action = in.byte() % 10;
            if (action == 7) {
                setHostMode(in.byte());
                continue;
            }
            if (action == 8) {
                extension(in);
                continue;
            }
            if (action == 9) {
                const std::uint32_t index = in.word();
                const LV2_Descriptor* answer = descriptorOf(index);
                check(answer == (index == 0 ? descriptor : nullptr), "lv2_descriptor answered wrongly for an index",
                      static_cast<long>(index));
                continue;
            }
            Slot& slot = slots_[in.byte() & 1];
            switch (action) {
            case 0: {
                const double rate = readRate(in);
                const bool feature = in.byte() & 1;
                cleanup(slot);
                instantiate(slot, rate, feature);
                break;
            }
            case 1:
                connect(slot, in.byte() % kPortCount, in.byte() % 4);
                break;
            case 2:
                setProgram(slot, in);
                break;
            case 3:
                activate(slot);
                break;
            case 4:
                if (slot.active) {
                    descriptor->deactivate(slot.handle);
                    slot.active = false;
                }
                break;
            case 5:
                runBlock(slot, in);
                break;
            default:
                cleanup(slot);
                break;
            }
        }
    }

private:
    static double readRate(Reader& in)
    {
        constexpr double kRates[16] = {48000.0,
                                       44100.0,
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

    void instantiate(Slot& slot, double rate, bool unknownFeature)
    {
        static const LV2_Feature kUnknown = {"urn:morvox:fuzz:unknown-feature", nullptr};
        const LV2_Feature* withUnknown[] = {&kUnknown, nullptr};
        const LV2_Feature* none[] = {nullptr};
        slot = Slot{};
        slot.handle =
            descriptor->instantiate(descriptor, rate, MORVOX_LV2_BUNDLE_PATH, unknownFeature ? withUnknown : none);
        if (rate >= 1.0 && rate <= 1e7)
            check(slot.handle != nullptr, "no instance at a valid rate", static_cast<long>(rate));
        if (!slot.handle)
            return;
        ++totals.instances;
        connect(slot, 2, 1);
        connect(slot, 3, 1);
    }

    void cleanup(Slot& slot)
    {
        if (!slot.handle)
            return;
        if (slot.active)
            descriptor->deactivate(slot.handle);
        descriptor->cleanup(slot.handle);
        slot = Slot{};
    }

    void activate(Slot& slot)
    {
        if (!slot.handle || slot.active)
            return;
        descriptor->activate(slot.handle);
        slot.active = true;
    }

    void connect(Slot& slot, std::uint32_t port, int to)
    {
        if (!slot.handle)
            return;
        if (port < 2) {
            // Audio ports are connected to their buffers before each run.
            slot.audio[port] = to == 0 ? Slot::Audio::None : (to == 2 ? Slot::Audio::Shared : Slot::Audio::Own);
            if (to == 0)
                descriptor->connect_port(slot.handle, port, nullptr);
            return;
        }
        slot.controlConnected[port - 2] = to != 0;
        float* value = port == 2 ? &slot.program : &slot.latency;
        descriptor->connect_port(slot.handle, port, to != 0 ? value : nullptr);
    }

    static void setProgram(Slot& slot, Reader& in)
    {
        float value;
        if (in.byte() & 1) {
            value = in.float32();
        } else {
            // Doubles past the float range become infinities, as a host's
            // conversion would make them.
            const double coded = codedValue(in);
            const double limit = std::numeric_limits<float>::max();
            value = coded > limit ? std::numeric_limits<float>::infinity()
                : coded < -limit  ? -std::numeric_limits<float>::infinity()
                                  : static_cast<float>(coded);
        }
        slot.program = value;
        ++totals.programValues;
    }

    void runBlock(Slot& slot, Reader& in)
    {
        const std::uint8_t sizeSelector = in.byte();
        const std::uint32_t n = sizeSelector == 0 ? 0 : sizeSelector < 200 ? in.word16() % 20001u : in.word() % 70001u;
        const bool coded = in.byte() & 1;
        const int patternLength = in.byte() + 1;
        float pattern[256];
        for (int i = 0; i < patternLength; ++i)
            pattern[i] = coded ? codedSample(in.byte()) : in.float32();
        if (!slot.handle || !slot.active || samples_ + static_cast<long>(n) > kSampleBudget)
            return;
        samples_ += n;
        ++totals.runs;
        totals.samples += n;

        // The input, a copy to see that it stays unwritten, the output; in
        // place, both ports on the input's buffer.
        Samples input = allocate(n);
        Samples copy = allocate(n);
        Samples output = allocate(n);
        for (std::uint32_t i = 0; i < n; ++i) {
            input.get()[i] = copy.get()[i] = pattern[i % patternLength];
            output.get()[i] = std::numeric_limits<float>::quiet_NaN();
        }
        const bool shared = slot.audio[0] == Slot::Audio::Shared || slot.audio[1] == Slot::Audio::Shared;
        float* buffers[2] = {input.get(), shared ? input.get() : output.get()};
        for (std::uint32_t port = 0; port < 2; ++port)
            if (slot.audio[port] != Slot::Audio::None)
                descriptor->connect_port(slot.handle, port, buffers[port]);

        if (slot.controlConnected[0])
            slot.expected = programForPortValue(slot.program, slot.expected);
        slot.latency = -1.0f;
        descriptor->run(slot.handle, n);
        checkHostMode();

        const bool processed = slot.audio[0] != Slot::Audio::None && slot.audio[1] != Slot::Audio::None;
        if (processed) {
            for (std::uint32_t i = 0; i < n; ++i)
                check(std::isfinite(buffers[1][i]), "an output sample is not finite", static_cast<long>(i));
        }
        if (!shared && n)
            check(std::memcmp(input.get(), copy.get(), n * sizeof(float)) == 0, "run wrote its input buffer",
                  static_cast<long>(n));
        if (slot.controlConnected[1]) {
            check(slot.latency == 475.0f || slot.latency == 541.0f, "the latency port reads neither 475 nor 541",
                  static_cast<long>(slot.latency));
            check(slot.latency == static_cast<float>(morvox::Engine::latency(slot.expected)),
                  "the latency port does not read the delay of the program selected", slot.expected);
        }
    }

    static void extension(Reader& in)
    {
        std::string uri(in.byte() % 24, '\0');
        for (char& c : uri)
            c = static_cast<char>(in.byte());
        uri = "urn:morvox:fuzz:" + std::string(uri.c_str());
        check(descriptor->extension_data(uri.c_str()) == nullptr, "extension_data answered an unknown URI");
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
        check((_mm_getcsr() & ~0x3Fu) == hostMode_, "run did not hand back the host's floating-point mode",
              static_cast<long>(_mm_getcsr()));
#endif
    }

    Slot slots_[2];
    long samples_ = 0;
    unsigned hostMode_ = 0x1F80u;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    std::string error;
    void* module = morvox::host::openModule(MORVOX_LV2_MODULE_PATH, error);
    if (module)
        descriptorOf = reinterpret_cast<DescriptorFunction>(morvox::host::moduleSymbol(module, "lv2_descriptor"));
    descriptor = descriptorOf ? descriptorOf(0) : nullptr;
    if (!descriptor) {
        std::fprintf(stderr, "%s: %s\n", kName, module ? "no lv2_descriptor(0) in the module" : error.c_str());
        std::abort();
    }
    // The module stays open for the whole run.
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

// libFuzzer target: the fuzzer's input is read as a sequence of host
// actions on the built module, loaded the way a host loads it. Any
// dispatcher opcode with any index, value and option and a 256-byte text
// buffer (filled from the input, so often without a terminator); set and get
// parameter with any index; block calls of 0..20000 samples through both
// calls, with separate or shared buffers, whose samples come from the input
// (NaN, infinities, huge values and denormals included); closing the
// instance, after which a new one is opened; a change of the host's
// floating-point mode. Built with AddressSanitizer and
// UndefinedBehaviorSanitizer; besides their reports, a crash is any output
// sample that is not finite, channels that differ, a host mode not handed
// back, or an answer outside what the interface allows.
//
// Input layout: one action after another until the input runs out; each
// starts with a byte whose value modulo 8 picks the action:
//   0  dispatcher: opcode (1 byte, signed), index (4), value (8, signed),
//      opt (4, raw float bits), text length k (1) and k text bytes, then one
//      filler byte repeated up to 256 bytes.
//   1  setParameter: index (4), value (4, raw float bits).
//   2  getParameter: index (4).
//   3..6  block call: 3 processReplacing, 4 process, 5 processReplacing in
//      place, 6 process in place. Length (2 bytes, modulo 20001), encoding
//      (1: even = raw float bits, odd = coded), pattern length p (1, + 1),
//      then p samples (4 bytes each raw, 1 byte each coded) repeated over
//      the block. Coded bytes below 16 pick a special value (NaN, infinities,
//      +-1e30, the largest float, denormals, zero, full scale); the rest map
//      to (b - 136) / 120.
//   7  host floating-point mode: one byte picks flush-to-zero and
//      denormals-are-zero on or off and the rounding direction.
// Missing bytes read as zero. At most 120000 samples are processed per input
// so that every input runs in well under a second.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

#include "tests/fuzz/fuzz_input.h"
#include "tools/host/plugin_host.h"

#if defined(__SSE2__)
#include <xmmintrin.h>
#define FUZZ_HAS_MXCSR 1
#else
#define FUZZ_HAS_MXCSR 0
#endif

namespace {

using morvox::fuzz::codedSample;
using morvox::fuzz::Reader;

constexpr int kMaxBlock = 20000;
constexpr long kSampleBudget = 120000;
constexpr int kTextBytes = 256;

[[noreturn]] void fail(const char* what, long detail)
{
    morvox::fuzz::fail("host-action fuzzer", what, detail);
}

morvox::host::PluginLibrary* library = nullptr;

/// Totals over the run, printed at exit for the CI log.
struct Totals {
    long instances = 0;
    long dispatcherCalls = 0;
    long blockCalls = 0;
    long samples = 0;
    long badSamples = 0;  // NaN, infinite, beyond +-1e6, or denormal
} totals;

void printTotals()
{
    std::printf("host-action fuzzer: %ld instances, %ld dispatcher calls, %ld block calls, %ld samples, "
                "%ld of them bad (NaN, infinite, beyond 1e6 or denormal)\n",
                totals.instances, totals.dispatcherCalls, totals.blockCalls, totals.samples, totals.badSamples);
}

bool isBad(float x)
{
    return !(std::fabs(x) <= 1e6f) || std::fpclassify(x) == FP_SUBNORMAL;
}

AEffect* openEffect()
{
    AEffect* effect = library->instantiate();
    if (!effect)
        fail("the entry point gave no instance", 0);
    ++totals.instances;
    effect->dispatcher(effect, effOpen, 0, 0, nullptr, 0.0f);
    return effect;
}

void checkFinite(const float* x, const float* reference, int n, const char* what)
{
    for (int i = 0; i < n; ++i) {
        // In place with `process`, the host's own bad sample stays in its
        // buffer; everywhere else the output must be finite.
        if (reference && !(std::fabs(reference[i]) <= 1e6f))
            continue;
        if (!std::isfinite(x[i]))
            fail(what, i);
    }
}

class Session {
public:
    Session() : effect_(openEffect()), text_(std::make_unique<char[]>(kTextBytes)) { }
    ~Session()
    {
        effect_->dispatcher(effect_, effClose, 0, 0, nullptr, 0.0f);
#if FUZZ_HAS_MXCSR
        _mm_setcsr(0x1F80);
#endif
    }

    void run(Reader& in)
    {
        while (!in.done()) {
            const int action = in.byte() % 8;
            switch (action) {
            case 0:
                dispatch(in);
                break;
            case 1: {
                const std::int32_t index = in.int32();
                effect_->setParameter(effect_, index, in.float32());
                break;
            }
            case 2:
                if (!std::isfinite(effect_->getParameter(effect_, in.int32())))
                    fail("getParameter answered a non-finite value", 0);
                break;
            case 7:
                setHostMode(in.byte());
                break;
            default:
                block(in, action);
                break;
            }
        }
    }

private:
    void dispatch(Reader& in)
    {
        const auto opcode = static_cast<std::int32_t>(static_cast<std::int8_t>(in.byte()));
        const std::int32_t index = in.int32();
        const auto value = static_cast<std::intptr_t>(in.int64());
        const float opt = in.float32();
        const int length = in.byte();
        for (int i = 0; i < length; ++i)
            text_[i] = static_cast<char>(in.byte());
        std::memset(text_.get() + length, in.byte(), static_cast<std::size_t>(kTextBytes - length));

        const std::intptr_t answer = effect_->dispatcher(effect_, opcode, index, value, text_.get(), opt);
        ++totals.dispatcherCalls;
        if (opcode == effClose) {
            // The instance is gone; a host would open a new one.
            if (answer != 1)
                fail("effClose did not answer 1", static_cast<long>(answer));
            effect_ = openEffect();
        } else if (opcode == effGetProgram && (answer < 0 || answer >= effect_->numPrograms)) {
            fail("effGetProgram answered a program that does not exist", static_cast<long>(answer));
        } else if (opcode == effGetProgramName && std::memchr(text_.get(), 0, kVstMaxProgNameLen) == nullptr) {
            fail("effGetProgramName wrote no terminated name of at most 23 characters", 0);
        }
        checkHostMode("dispatcher");
    }

    void block(Reader& in, int action)
    {
        const bool adding = action == 4 || action == 6;
        const bool inPlace = action >= 5;
        const int low = in.byte();
        const int n = ((in.byte() << 8) | low) % (kMaxBlock + 1);
        const bool coded = in.byte() & 1;
        const int patternLength = in.byte() + 1;
        float pattern[256];
        for (int i = 0; i < patternLength; ++i)
            pattern[i] = coded ? codedSample(in.byte()) : in.float32();
        if (samples_ + n > kSampleBudget)
            return;
        samples_ += n;
        ++totals.blockCalls;
        totals.samples += n;
        for (int i = 0; i < patternLength; ++i)
            if (isBad(pattern[i]))
                totals.badSamples += n / patternLength + (i < n % patternLength ? 1 : 0);

        // Exactly n samples each, so that AddressSanitizer sees any access
        // past a buffer. Channel 1 gets a different signal.
        auto in0 = std::make_unique<float[]>(static_cast<std::size_t>(n));
        auto in1 = std::make_unique<float[]>(static_cast<std::size_t>(n));
        auto out0 = std::make_unique<float[]>(static_cast<std::size_t>(n));
        auto out1 = std::make_unique<float[]>(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) {
            in0[i] = pattern[i % patternLength];
            in1[i] = pattern[(i + 1) % patternLength];
            out0[i] = out1[i] = adding ? 0.25f : std::numeric_limits<float>::quiet_NaN();
        }
        float* inputs[2] = {in0.get(), in1.get()};
        float* outputs[2] = {out0.get(), out1.get()};
        if (inPlace) {
            std::memcpy(out0.get(), in0.get(), sizeof(float) * static_cast<std::size_t>(n));
            std::memcpy(out1.get(), in0.get(), sizeof(float) * static_cast<std::size_t>(n));
            inputs[0] = out0.get();
            inputs[1] = out1.get();
        }
        if (adding)
            effect_->process(effect_, inputs, outputs, n);
        else
            effect_->processReplacing(effect_, inputs, outputs, n);
        checkHostMode("block call");

        const float* reference = inPlace && adding ? in0.get() : nullptr;
        checkFinite(out0.get(), reference, n, "output 0 not finite");
        checkFinite(out1.get(), reference, n, "output 1 not finite");
        if (!inPlace || !adding) {
            if (std::memcmp(out0.get(), out1.get(), sizeof(float) * static_cast<std::size_t>(n)) != 0)
                fail("the two output channels differ", n);
        }
    }

    void setHostMode(std::uint8_t b)
    {
#if FUZZ_HAS_MXCSR
        // Flush-to-zero (bit 15), denormals-are-zero (bit 6), rounding
        // (bits 13..14); exceptions stay masked.
        hostMode_ = 0x1F80u | ((b & 1u) ? 0x8000u : 0u) | ((b & 2u) ? 0x40u : 0u) | ((b >> 2 & 3u) << 13);
        _mm_setcsr(hostMode_);
#else
        (void)b;
#endif
    }

    void checkHostMode(const char* what) const
    {
#if FUZZ_HAS_MXCSR
        // Status flags may be raised by the fuzzer's own code; compare the
        // control bits.
        if ((_mm_getcsr() & ~0x3Fu) != hostMode_)
            fail(what, static_cast<long>(_mm_getcsr()));
#else
        (void)what;
#endif
    }

    AEffect* effect_;
    std::unique_ptr<char[]> text_;
    long samples_ = 0;
    unsigned hostMode_ = 0x1F80u;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    static morvox::host::PluginLibrary loaded(MORVOX_PLUGIN_PATH);
    if (!loaded.ok()) {
        std::fprintf(stderr, "host-action fuzzer: %s\n", loaded.error().c_str());
        std::abort();
    }
    library = &loaded;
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

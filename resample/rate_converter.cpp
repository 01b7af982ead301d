#include "resample/rate_converter.h"

#include "simd/isa.h"

namespace morvox {

namespace {

// First half of the 144-tap prototype low-pass, h[0..71]; the table is
// symmetric (h[143 - k] = h[k]), so the filter has linear phase and delays
// by 71.5 intermediate-rate samples: 17.875 host-rate samples per direction.
// The decimals identify 32-bit floats exactly. Row k lists h[k..k+7].
//
// Measured response at the intermediate rate (4 x host rate; 0.5 = its
// Nyquist), from these float values in double precision:
//   - passband within +-0.5 dB of unity up to about 0.039
//     (about 6.9 kHz for a 44.1 kHz host);
//   - about 8 dB down at 1/22, the Nyquist frequency of the internal rate;
//   - at least 58 dB down from about 0.054 upward (stopband from 9.5 kHz).
// The taps sum to about 1.05, so a constant settles at about 1.05 times its
// input after the stuffing gain of L (L times the sum of one tap phase).
constexpr float kHalfTaps[RateConverter::kTapCount / 2] = {
    -0.00089273f, -0.000801f,   -0.00110459f, -0.00143396f, -0.00176921f, -0.00208474f, -0.0023541f,  -0.00254697f,
    -0.00263344f, -0.00259034f, -0.00239527f, -0.00203804f, -0.00151703f, -0.00084478f, -0.00004491f, 0.00084481f,
    0.00177614f,  0.00269191f,  0.00352887f,  0.00422321f,  0.00471479f,  0.0049532f,   0.00490144f,  0.00454164f,
    0.00387712f,  0.00293506f,  0.00176642f,  0.00044427f,  -0.00094008f, -0.00228275f, -0.00347395f, -0.00440692f,
    -0.00498598f, -0.0051357f,  -0.00480831f, -0.00399033f, -0.00270627f, -0.00102038f, 0.00096492f,  0.00311395f,
    0.00526537f,  0.00724283f,  0.00886731f,  0.00997124f,  0.01041221f,  0.01008669f,  0.00894154f,  0.00698285f,
    0.00428122f,  0.00097262f,  -0.00274524f, -0.00662146f, -0.01036458f, -0.01365925f, -0.01618554f, -0.01763989f,
    -0.01775621f, -0.01632594f, -0.01321533f, -0.00837879f, -0.00186741f, 0.00616858f,  0.01548333f,  0.02574522f,
    0.0365523f,   0.04745277f,  0.0579691f,   0.06762439f,  0.0759694f,   0.08260838f,  0.08722211f,  0.08958666f,
};

// Host rate to internal rate and back: 4/11 and 11/4.
constexpr int kDownL = 4;
constexpr int kDownM = 11;
constexpr int kUpL = 11;
constexpr int kUpM = 4;

// One accumulation step: the tap times the stuffed sample is exact in double
// (24 + 28 significant bits at most), the sum is formed in double and
// rounded to float. Keeping acc a float between steps is part of the
// result; a double accumulator rounded once gives different outputs.
inline float accumulate(float acc, float tap, double sample) noexcept
{
    return static_cast<float>(static_cast<double>(acc) + static_cast<double>(tap) * sample);
}

}  // namespace

RateConverter::RateConverter() noexcept
    : phase{0}, tapCount{kTapCount}, upFactor{kDownL}, downFactor{kDownM}, input{nullptr}, inputCount{0},
      laneOutputs{0}, taps{}, stuffedHistory{}, lanes{}, stepsDown{}, stepsUp{}, laneWindow{}
{
    for (int k = 0; k < kTapCount / 2; ++k) {
        taps[k] = kHalfTaps[k];
        taps[kTapCount - 1 - k] = kHalfTaps[k];
    }
    polyphase::fillStepTables<kDownL, kDownM>(taps, polyphase::kWindowColumnsDown, stepsDown);
    polyphase::fillStepTables<kUpL, kUpM>(taps, polyphase::kWindowColumnsUp, stepsUp);
    // The lane kernels of every level up to the processor's, chosen here,
    // on the thread that builds the object, never in a block call.
    const int top = static_cast<int>(simd::activeIsa());
    for (int level = 0; level <= top; ++level)
        lanes[level] = polyphase::kernelsFor(static_cast<simd::Isa>(level));
}

int RateConverter::convertDown(const float* in, int n, float* out, int* count) noexcept
{
    upFactor = kDownL;
    downFactor = kDownM;
    return convert(in, n, out, count);
}

int RateConverter::convertUp(const float* in, int n, float* out, int* count) noexcept
{
    upFactor = kUpL;
    downFactor = kUpM;
    return convert(in, n, out, count);
}

int RateConverter::timelineLength() const noexcept
{
    return upFactor * inputCount + tapCount;
}

int RateConverter::beginCall(const float* in, int n) noexcept
{
    input = in;
    inputCount = n;
    const int end = timelineLength();
    const int p = phase + tapCount;
    return p < end ? (end - p + downFactor - 1) / downFactor : 0;
}

int RateConverter::convert(const float* in, int n, float* out, int* count) noexcept
{
    polyphase::Job job{};
    const simd::Isa isa = beginLanes(upFactor, downFactor, in, n, out, &job);
    if (isa != simd::Isa::Scalar)
        runLanes(isa, job);
    return finishLanes(out, count);
}

void RateConverter::runLanes(simd::Isa isa, const polyphase::Job& job) const noexcept
{
    const polyphase::Kernels* kernels = lanes[static_cast<int>(isa)];
    (upFactor == kDownL ? kernels->down : kernels->up)(job);
}

simd::Isa RateConverter::beginDownLanes(const float* in, int n, float* out, polyphase::Job* job) noexcept
{
    return beginLanes(kDownL, kDownM, in, n, out, job);
}

simd::Isa RateConverter::beginUpLanes(const float* in, int n, float* out, polyphase::Job* job) noexcept
{
    return beginLanes(kUpL, kUpM, in, n, out, job);
}

simd::Isa RateConverter::beginLanes(int L, int M, const float* in, int n, float* out, polyphase::Job* job) noexcept
{
    upFactor = L;
    downFactor = M;
    const int total = beginCall(in, n);
    const simd::Isa isa = laneJob(total, out, job);
    laneOutputs = isa == simd::Isa::Scalar ? 0 : total;
    return isa;
}

int RateConverter::finishLanes(float* out, int* count) noexcept
{
    *count = finishCall(out, laneOutputs);
    laneOutputs = 0;
    return *count;
}

int RateConverter::finishCall(float* out, int done) noexcept
{
    const int L = upFactor;
    const int end = timelineLength();
    int p = phase + tapCount + done * downFactor;
    int written = done;

    // Output at position p: sum over k of h[k] * stuffed(p - k). Only the
    // taps with k = (p - 144) mod L meet non-zero samples. Taps from k0 up
    // to p - 144 meet this call's input, newest first (input index falls by
    // one per step); the remaining ones meet the history.
    while (p < end) {
        const int offset = p - tapCount;  // position of p among this call's samples
        int k = offset % L;
        float acc = 0.0f;
        for (int j = (offset - k) / L; k <= offset && k < tapCount; k += L, --j) {
            acc = accumulate(acc, taps[k], static_cast<double>(input[j]) * L);
        }
        for (; k < tapCount; k += L) {
            acc = accumulate(acc, taps[k], stuffedHistory[p - k]);
        }
        out[written++] = acc;
        p += downFactor;
    }

    // Keep the last 144 positions of the timeline, rounded to float (exact
    // for L = 4). Positions below 144 are older history, moved down in
    // ascending order (position L*n + i is read before i is written); the
    // rest are this call's stuffed samples: L*in[j] where the position is
    // 144 + L*j, zero elsewhere.
    const int n = inputCount;
    const int shift = L * n;
    const int kept = shift < tapCount ? tapCount - shift : 0;
    for (int i = 0; i < kept; ++i) {
        stuffedHistory[i] = stuffedHistory[shift + i];
    }
    for (int i = kept; i < tapCount; ++i) {
        stuffedHistory[i] = 0.0f;
    }
    // Entry i holds position t = shift + i, input sample j = t - 144 when
    // that is a multiple of L: i = 144 - shift + L*j for j >= first.
    const int first = kept > 0 ? 0 : (shift - tapCount + L - 1) / L;
    for (int j = first; j < n; ++j) {
        stuffedHistory[tapCount - shift + L * j] = static_cast<float>(static_cast<double>(input[j]) * L);
    }

    phase = p - end;
    return written;
}

simd::Isa RateConverter::laneJob(int total, float* out, polyphase::Job* job) noexcept
{
    // Below this many outputs a partly filled pass of lanes costs more
    // than the scalar loop.
    constexpr int kMinimumOutputs = 8;
    const bool down = upFactor == kDownL && downFactor == kDownM;
    const bool up = upFactor == kUpL && downFactor == kUpM;
    int level = static_cast<int>(simd::Isa::Avx512);
    while (level > 0 && !lanes[level])
        --level;
    if (level == 0 || total < kMinimumOutputs || (!down && !up))
        return simd::Isa::Scalar;
    // With fewer outputs than half a pass, a narrower level wastes fewer
    // lanes; every level gives the same bits.
    const auto perPass = [&](int l) { return down ? lanes[l]->downPerPass : lanes[l]->upPerPass; };
    while (level > static_cast<int>(simd::Isa::Sse2) && 2 * total < perPass(level))
        --level;
    const simd::Isa isa = static_cast<simd::Isa>(level);

    job->input = input;
    job->inputCount = inputCount;
    job->history = stuffedHistory;
    job->phase = phase;
    job->count = total;
    job->out = out;
    job->steps = down ? &stepsDown.steps[0][0] : &stepsUp.steps[0][0];
    job->terms = down ? &stepsDown.terms[0][0] : &stepsUp.terms[0][0];
    job->window = laneWindow;
    return isa;
}

}  // namespace morvox

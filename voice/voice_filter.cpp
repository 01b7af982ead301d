#include "voice/voice_filter.h"

#include <algorithm>
#include <iterator>

#include "simd/samples.h"

namespace morvox {

namespace {

// One coefficient set of H(z) = B(z) / A(z), with
//   B(z) = b[0] + b[1] z^-1 + ... + b[n-1] z^-(n-1)
//   A(z) = 1    + a[1] z^-1 + ... + a[n-1] z^-(n-1)
// at the internal rate. Every set has as many feedback as feed-forward
// coefficients. The decimals identify 32-bit floats exactly.
struct CoefficientSet {
    int length;
    float a[11];
    float b[11];
};

// Frequencies below are fractions of the internal rate; gains are measured
// from these float values in double precision. All three sets block DC
// (below -65 dB) and never exceed unity gain.
//
// Type 1, Vexor (order 10): a broad band-pass, peak about -0.5 dB near 0.35,
// within 3 dB of the peak from about 0.25 to 0.37.
constexpr CoefficientSet kVexor = {
    11,
    {1.0f, -2.9285545f, 4.311197f, -4.7555895f, 4.7525654f, -4.4938416f, 3.7733996f, -2.6082852f, 1.643624f,
     -0.93446463f, 0.2868396f},
    {0.13880466f, -0.34989217f, 0.44526815f, -0.77369833f, 1.3299428f, -1.4198452f, 0.7562226f, 0.0296638f,
     -0.22261542f, 0.06931409f, -0.00315731f},
};

// Type 2, Almis (order 8): a broad band-pass, peak about -0.5 dB near 0.26,
// within 3 dB of the peak from about 0.16 to 0.32.
constexpr CoefficientSet kAlmis = {
    9,
    {1.0f, -3.148408f, 4.57295f, -4.0714054f, 2.5132139f, -1.1907598f, 0.40290284f, 0.00995621f, -0.06420086f},
    {-0.00449205f, -0.04542762f, -0.1431788f, 0.9059795f, -1.3809769f, 0.68469346f, 0.3986353f, -0.6446806f,
     0.22944777f},
};

// Type 3, Tikku (order 7): a narrow resonance, about -0.25 dB at 0.185,
// 3 dB lower at about 0.178 and 0.191, far lower elsewhere.
constexpr CoefficientSet kTikku = {
    8,
    {1.0f, -2.5312688f, 3.71809f, -2.595723f, 0.4957773f, 1.1888303f, -1.0599421f, 0.462775f},
    {0.03445951f, -0.08599325f, 0.07916596f, -0.00469326f, -0.05714024f, 0.03897359f, -0.00748028f, 0.00303786f},
};

// Every other type: y = x.
constexpr CoefficientSet kPassThrough = {1, {1.0f}, {1.0f}};
static_assert(kVexor.length <= VoiceFilter::kMaxHistory && kAlmis.length <= VoiceFilter::kMaxHistory &&
              kTikku.length <= VoiceFilter::kMaxHistory && VoiceFilter::kMaxHistory <= VoiceFilter::kMaxLength);

}  // namespace

VoiceFilter::VoiceFilter() noexcept
    : outputHistory{}, inputHistory{}, denominator{}, numerator{}, denominatorLength{0}, numeratorLength{0},
      outputWork{}, inputFloatWork{}, feedForwardWork{}, kernels_(&voice::kernelsFor(simd::activeIsa()))
{
    // Loading a set here (rather than leaving the lengths unset until the
    // first program change) keeps an early filterBlock well defined.
    setType(0);
}

void VoiceFilter::setType(int type) noexcept
{
    std::fill(std::begin(outputHistory), std::end(outputHistory), 0.0f);
    std::fill(std::begin(inputHistory), std::end(inputHistory), std::int16_t{0});

    const CoefficientSet* set = &kPassThrough;
    if (type == 1) {
        set = &kVexor;
    } else if (type == 2) {
        set = &kAlmis;
    } else if (type == 3) {
        set = &kTikku;
    }
    // Entries beyond the new length keep what an earlier set left; they are
    // never read.
    std::copy(set->a, set->a + set->length, denominator);
    std::copy(set->b, set->b + set->length, numerator);
    denominator[0] = 1.0f;
    denominatorLength = set->length;
    numeratorLength = set->length;
}

int VoiceFilter::historyLength() const noexcept
{
    return std::max(denominatorLength, numeratorLength);
}

std::int16_t VoiceFilter::roundToSample(float value) noexcept
{
    return simd::roundToSample(value);
}

void VoiceFilter::filterBlock(std::int16_t* samples, int count) noexcept
{
    const int piece = kWorkLength - historyLength();
    while (count > 0) {
        const int now = std::min(count, piece);
        filterPiece(samples, now);
        samples += now;
        count -= now;
    }
}

void VoiceFilter::filterPiece(std::int16_t* samples, int count) noexcept
{
    switch (historyLength()) {
    case 1:
        passPiece(samples, count);
        return;
    default:
        // The piece has been read completely, so writing in place is safe.
        runPiece(samples, count);
        kernels_->round(pieceOutputs(), count, samples);
        return;
    }
}

void VoiceFilter::passPiece(std::int16_t* samples, int count) noexcept
{
    // The pass-through set (b[0] = 1, nothing else) gives y = 0 + 1 * x = x
    // exactly and rounds it back to x: the block stays as it is, and only
    // the one-entry histories move on.
    if (count > 0) {
        inputHistory[0] = samples[count - 1];
        outputHistory[0] = static_cast<float>(samples[count - 1]);
    }
}

void VoiceFilter::beginPiece(const std::int16_t* samples, int count) noexcept
{
    // The inputs as floats (exact), history first, then the feed-forward
    // sums of the piece in SIMD lanes (SSE2, or wider when the processor
    // has it); the output history goes in front of the piece's outputs for
    // the recursion.
    const int n = historyLength();
    float* const xf = inputFloatWork;
    for (int i = 0; i < n; ++i) {
        xf[i] = static_cast<float>(inputHistory[i]);
        outputWork[i] = outputHistory[i];
    }
    kernels_->toFloat(samples, count, xf + n);
    if (n > 1)
        kernels_->feedForward(n, numerator, xf + n, count, feedForwardWork);
}

void VoiceFilter::endPiece(const std::int16_t* samples, int count) noexcept
{
    // The last n inputs (history followed by the piece) become the input
    // history; a piece shorter than n keeps part of the old one. Likewise
    // the last n outputs.
    const int n = historyLength();
    std::int16_t lastInputs[kMaxLength];
    for (int i = 0; i < n; ++i)
        lastInputs[i] = i < n - count ? inputHistory[count + i] : samples[count - n + i];
    for (int i = 0; i < n; ++i) {
        inputHistory[i] = lastInputs[i];
        outputHistory[i] = outputWork[count + i];
    }
}

void VoiceFilter::roundSamples(const float* y, int count, std::int16_t* out) const noexcept
{
    kernels_->round(y, count, out);
}

void VoiceFilter::saveHistory(std::int16_t* inputs, float* outputs) const noexcept
{
    const int n = historyLength();
    std::copy(inputHistory, inputHistory + n, inputs);
    std::copy(outputHistory, outputHistory + n, outputs);
}

void VoiceFilter::restoreHistory(const std::int16_t* inputs, const float* outputs) noexcept
{
    const int n = historyLength();
    std::copy(inputs, inputs + n, inputHistory);
    std::copy(outputs, outputs + n, outputHistory);
}

void VoiceFilter::runPiece(const std::int16_t* samples, int count) noexcept
{
    switch (historyLength()) {
    case 8:
        runPieceFixed<8>(samples, count);
        return;
    case 9:
        runPieceFixed<9>(samples, count);
        return;
    default:
        runPieceFixed<11>(samples, count);
        return;
    }
}

template <int N>
void VoiceFilter::runPieceFixed(const std::int16_t* samples, int count) noexcept
{
    // filterPieceGeneric with the set's length fixed, in two passes with the
    // same terms, the same order and the same roundings:
    //
    //   1. the feed-forward sums, ((0 + b0 x[k]) + b1 x[k-1]) + ..., depend
    //      on inputs only, so four samples run side by side in SSE2 lanes,
    //      each lane doing one sample's additions in ascending i;
    //   2. the recursion, which only subtracts the feedback terms from those
    //      sums in ascending i, with the newest output kept in a register.
    //
    // The recursion is the one chain that cannot overlap from sample to
    // sample (one product and N - 1 dependent subtractions per sample).
    // Taking the feed-forward work out of it leaves the processor's
    // schedulers free to run several samples' feedback products ahead of
    // the chain, so a sample costs little more than the chain's latency.
    beginPiece(samples, count);
    VoiceRecursion<N> steps = recursion<N>();
    for (int i = 0; i < count; ++i)
        steps.next();
    endPiece(samples, count);
}

}  // namespace morvox

// Fixed-point real FFT: tables, radix-2 complex core and the split steps,
// the scalar kernels, the SSE2 ones (the x86-64 baseline) and the choice of
// a level's kernels. Order of operations, rounding and saturation are fixed
// bit for bit; see fft.h for the layout, the scale and where the headroom
// comes from.
#include "fixedpoint/fft.h"

#include "fixedpoint/fft_kernel.h"

namespace morvox::fixedpoint {

namespace {

// Index i with its low `bits` bits in reverse order.
int bitReversed(int i, int bits) noexcept
{
    int r = 0;
    for (int b = 0; b < bits; ++b) {
        r = (r << 1) | ((i >> b) & 1);
    }
    return r;
}

}  // namespace

void complexFft(Word16* x, Word16* y, const Word16* cosView, const Word16* sinView, Word16 P) noexcept
{
    int bits = 0;
    while ((1 << bits) < P) {
        ++bits;
    }

    // 1. Bit-reversed order, each pair swapped once.
    for (int i = 0; i < P; ++i) {
        const int j = bitReversed(i, bits);
        if (j > i) {
            const Word16 re = x[2 * i];
            const Word16 im = x[2 * i + 1];
            x[2 * i] = x[2 * j];
            x[2 * i + 1] = x[2 * j + 1];
            x[2 * j] = re;
            x[2 * j + 1] = im;
        }
    }

    // 2. The reordered points become the working array.
    for (int i = 0; i < 2 * P; ++i) {
        y[i] = x[i];
    }

    // 3. x is free now and takes the P/2 twiddle pairs, w_k = e^(+-2 pi i k / P).
    const int stride = 128 / P;
    for (int k = 0; k < P / 2; ++k) {
        x[2 * k] = cosView[k * stride];
        x[2 * k + 1] = sinView[k * stride];
    }

    // 4. Butterflies, spans 2, 4, ..., P. Each output is halved after its
    // saturating sum, which keeps the points in 16 bits and gives the 1/P.
    for (int span = 2; span <= P; span *= 2) {
        const int half = span / 2;
        const int step = P / span;
        for (int group = 0; group < P; group += span) {
            for (int k = 0; k < half; ++k) {
                Word16* const p = y + 2 * (group + k);
                Word16* const q = p + 2 * half;
                const Word16 wr = x[2 * step * k];
                const Word16 wi = x[2 * step * k + 1];
                // t = q * conj(w): both products summed in 32 bits, rounded once.
                const Word16 tr = mac_r(L_mult(q[0], wr), q[1], wi);
                const Word16 ti = msu_r(L_mult(q[1], wr), q[0], wi);
                const Word16 pr = p[0];
                const Word16 pi = p[1];
                p[0] = shr(add(pr, tr), 1);
                p[1] = shr(add(pi, ti), 1);
                q[0] = shr(sub(pr, tr), 1);
                q[1] = shr(sub(pi, ti), 1);
            }
        }
    }
}

namespace {

// Split: X[k] = (Z[k] + conj Z[P-k]) / 2 + e^(-2 pi i k / N) (Z[k] - conj Z[P-k]) / (2i),
// computed for bins i and N/2 - i together, i = 1 .. N/4 - 1. The halvings
// are the formula's own 1/2, so X keeps the core's 1/P = 2/N.
void forwardSplit(Word16* data, const Word16* scratch, int N) noexcept
{
    const int P = N / 2;
    const int stride = 256 / N;
    for (int i = 1; i < N / 4; ++i) {
        const Word16 c = splitTable[i * stride];        // ~ 32767 cos(2 pi i / N)
        const Word16 sn = splitTable[64 - i * stride];  // ~ 32767 sin(2 pi i / N)
        const Word16 zr = scratch[2 * i];
        const Word16 zi = scratch[2 * i + 1];
        const Word16 ur = scratch[2 * (P - i)];
        const Word16 ui = scratch[2 * (P - i) + 1];

        const Word16 h1r = shr(add(ur, zr), 1);
        const Word16 h1i = shr(sub(zi, ui), 1);
        const Word16 a = shr(add(ui, zi), 1);
        const Word16 b = shr(sub(zr, ur), 1);

        data[i] = add(h1r, sub(mult_r(c, a), mult_r(sn, b)));
        data[N - i] = sub(h1i, add(mult_r(c, b), mult_r(sn, a)));
        data[P - i] = add(h1r, sub(mult_r(sn, b), mult_r(c, a)));
        data[P + i] = negate(add(h1i, add(mult_r(c, b), mult_r(sn, a))));
    }
}

// The forward transform's bins outside the split loop.
void forwardEnds(Word16* data, const Word16* scratch, int N) noexcept
{
    const int P = N / 2;
    // Quarter bin N/4: the rotation is -i, so X[N/4] = conj Z[N/4].
    data[N / 4] = scratch[P];
    data[3 * N / 4] = negate(scratch[P + 1]);

    // DC and Nyquist from Z[0] = (sum of even, sum of odd samples) / P.
    data[0] = add(scratch[0], scratch[1]);
    data[P] = sub(scratch[0], scratch[1]);
}

// Split backwards: rebuild Z[i] and Z[P - i] of the packed points from
// X[i] and X[N/2 - i]. The halvings here give the inverse its 1/N.
void inverseSplit(const Word16* data, Word16* scratch, int N) noexcept
{
    const int P = N / 2;
    const int stride = 256 / N;
    for (int i = 1; i < N / 4; ++i) {
        const Word16 c = splitTable[i * stride];
        const Word16 sn = splitTable[64 - i * stride];
        const Word16 xr = data[i];
        const Word16 xi = data[N - i];
        const Word16 vr = data[P - i];
        const Word16 vi = data[P + i];

        const Word16 p1 = shr(add(xr, vr), 1);
        const Word16 p2 = shr(sub(xi, vi), 1);
        const Word16 p3 = shr(add(vi, xi), 1);
        const Word16 p4 = shr(sub(xr, vr), 1);

        scratch[2 * i] = sub(p1, add(mult_r(sn, p4), mult_r(c, p3)));
        scratch[2 * i + 1] = add(p2, sub(mult_r(c, p4), mult_r(sn, p3)));
        scratch[N - 2 * i] = add(p1, add(mult_r(c, p3), mult_r(sn, p4)));
        scratch[N - 2 * i + 1] = negate(sub(p2, sub(mult_r(c, p4), mult_r(sn, p3))));
    }
}

// Quarter bin and DC/Nyquist, the forward steps undone.
void inverseEnds(const Word16* data, Word16* scratch, int N) noexcept
{
    const int P = N / 2;
    scratch[P] = data[N / 4];
    scratch[P + 1] = negate(data[3 * N / 4]);
    scratch[0] = shr(add(data[0], data[P]), 1);
    scratch[1] = shr(sub(data[0], data[P]), 1);
}

// The complex core as the real transforms use it: forward twiddles (sin at
// T[0]) or inverse ones (the negated sines at T[64]).
void complexFftOf(Word16* x, Word16* y, bool inverse, int P) noexcept
{
    complexFft(x, y, &twiddleTable[32], &twiddleTable[inverse ? 64 : 0], static_cast<Word16>(P));
}

}  // namespace

void realFftForward(Word16* data, Word16* scratch, Word16 N) noexcept
{
    // Z = spectrum of the packed points z[m] = (x[2m], x[2m + 1]), scaled 1/P.
    complexFftOf(data, scratch, false, N / 2);
    forwardSplit(data, scratch, N);
    forwardEnds(data, scratch, N);
}

void realFftInverse(Word16* data, Word16* scratch, Word16 N) noexcept
{
    inverseSplit(data, scratch, N);
    inverseEnds(data, scratch, N);
    // The inverse core (negated sines) turns Z back into the packed samples.
    complexFftOf(scratch, data, true, N / 2);
}

void realFftForward(Word16* data, Word16* scratch, Word16 N, const Kernels& kernels) noexcept
{
    if (N != 256) {
        realFftForward(data, scratch, N);
        return;
    }
    kernels.complexFft128(data, scratch, false);
    kernels.forwardSplit256(data, scratch);
    forwardEnds(data, scratch, N);
}

void realFftInverse(Word16* data, Word16* scratch, Word16 N, const Kernels& kernels) noexcept
{
    if (N != 256) {
        realFftInverse(data, scratch, N);
        return;
    }
    kernels.inverseSplit256(data, scratch);
    inverseEnds(data, scratch, N);
    kernels.complexFft128(scratch, data, true);
}

#if MORVOX_SIMD_X86
namespace avx2 {
extern const Kernels kKernels;
}
namespace avx512 {
extern const Kernels kKernels;
}
#endif

namespace scalar {

void complexFft128(Word16* x, Word16* y, bool inverse) noexcept
{
    complexFftOf(x, y, inverse, 128);
}

void forwardSplit256(Word16* data, const Word16* scratch) noexcept
{
    forwardSplit(data, scratch, 256);
}

void inverseSplit256(const Word16* data, Word16* scratch) noexcept
{
    inverseSplit(data, scratch, 256);
}

constexpr Kernels kKernels = {complexFft128, forwardSplit256, inverseSplit256};

}  // namespace scalar

#if MORVOX_SIMD_X86
namespace sse2 {
// The split steps on 128-bit vectors; the core stays scalar.
constexpr Kernels kKernels = {scalar::complexFft128, forwardSplitWith<simd::Sse2>, inverseSplitWith<simd::Sse2>};
}  // namespace sse2
#endif

const Kernels& kernelsFor(simd::Isa isa, bool vnni) noexcept
{
#if MORVOX_SIMD_X86
    static constexpr const Kernels* kTables[4] = {&scalar::kKernels, &sse2::kKernels, &avx2::kKernels,
                                                  &avx512::kKernels};
    // Without VNNI the AVX-512 level has no table here and takes AVX2's.
    static constexpr const Kernels* kTablesWithoutVnni[4] = {&scalar::kKernels, &sse2::kKernels, &avx2::kKernels,
                                                             nullptr};
#else
    static constexpr const Kernels* kTables[4] = {&scalar::kKernels, nullptr, nullptr, nullptr};
    static constexpr const Kernels* kTablesWithoutVnni[4] = {&scalar::kKernels, nullptr, nullptr, nullptr};
#endif
    return *simd::forLevel(isa, vnni ? kTables : kTablesWithoutVnni);
}

}  // namespace morvox::fixedpoint

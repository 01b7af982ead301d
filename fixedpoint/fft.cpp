// Fixed-point real FFT: tables, radix-2 complex core and the split steps.
// Order of operations, rounding and saturation are fixed bit for bit; see
// fft.h for the layout, the scale and where the headroom comes from.
#include "fixedpoint/fft.h"

#include "fixedpoint/fft_simd.h"
#include "simd/isa.h"

namespace morvox::fixedpoint {

// T[k] = round(32768 sin(2 pi k / 128)) for k = 0..95, with T[32] (which
// would be 32768) held at 32767; T[k] = round(32767 sin(2 pi k / 128)) for
// k = 96..127. No entry falls on a rounding tie.
const Word16 twiddleTable[128] = {
    0, 1608, 3212, 4808, 6393, 7962, 9512, 11039,
    12540, 14010, 15447, 16846, 18205, 19520, 20788, 22006,
    23170, 24279, 25330, 26320, 27246, 28106, 28899, 29622,
    30274, 30853, 31357, 31786, 32138, 32413, 32610, 32729,
    32767, 32729, 32610, 32413, 32138, 31786, 31357, 30853,
    30274, 29622, 28899, 28106, 27246, 26320, 25330, 24279,
    23170, 22006, 20788, 19520, 18205, 16846, 15447, 14010,
    12540, 11039, 9512, 7962, 6393, 4808, 3212, 1608,
    0, -1608, -3212, -4808, -6393, -7962, -9512, -11039,
    -12540, -14010, -15447, -16846, -18205, -19520, -20788, -22006,
    -23170, -24279, -25330, -26320, -27246, -28106, -28899, -29622,
    -30274, -30853, -31357, -31786, -32138, -32413, -32610, -32729,
    -32767, -32728, -32609, -32412, -32137, -31785, -31356, -30852,
    -30273, -29621, -28898, -28105, -27245, -26319, -25329, -24279,
    -23170, -22005, -20787, -19519, -18204, -16846, -15446, -14010,
    -12539, -11039, -9512, -7962, -6393, -4808, -3212, -1608,
};

// C[k] = round(32767 cos(2 pi k / 256)), k = 0..63. C[0] is never read.
const Word16 splitTable[64] = {
    32767, 32757, 32728, 32678, 32609, 32521, 32412, 32285,
    32137, 31971, 31785, 31580, 31356, 31113, 30852, 30571,
    30273, 29956, 29621, 29268, 28898, 28510, 28105, 27683,
    27245, 26790, 26319, 25832, 25329, 24811, 24279, 23731,
    23170, 22594, 22005, 21403, 20787, 20159, 19519, 18868,
    18204, 17530, 16846, 16151, 15446, 14732, 14010, 13279,
    12539, 11793, 11039, 10278, 9512, 8739, 7962, 7179,
    6393, 5602, 4808, 4011, 3212, 2410, 1608, 804,
};

namespace {

// Index i with its low `bits` bits in reverse order.
int bitReversed(int i, int bits) noexcept {
    int r = 0;
    for (int b = 0; b < bits; ++b) {
        r = (r << 1) | ((i >> b) & 1);
    }
    return r;
}

// The SIMD kernels cover the size the compressor uses, N = 256.
bool useSimd(int N) noexcept {
    return N == 256 && simd::activeIsa() >= simd::Isa::Avx2;
}

}  // namespace

void complexFft(Word16* x, Word16* y, const Word16* cosView, const Word16* sinView, Word16 P) noexcept {
    if (useSimd(2 * P)) {
        simd256::complexFft128(x, y, cosView, sinView);
        return;
    }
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

void realFftForward(Word16* data, Word16* scratch, Word16 N) noexcept {
    const int P = N / 2;
    const int stride = 256 / N;

    // Z = spectrum of the packed points z[m] = (x[2m], x[2m + 1]), scaled 1/P.
    complexFft(data, scratch, &twiddleTable[32], &twiddleTable[0], static_cast<Word16>(P));

    // Split: X[k] = (Z[k] + conj Z[P-k]) / 2 + e^(-2 pi i k / N) (Z[k] - conj Z[P-k]) / (2i),
    // computed for bins i and N/2 - i together. The halvings are the formula's
    // own 1/2, so X keeps the core's 1/P = 2/N.
    const bool simdSplit = useSimd(N);
    if (simdSplit) {
        simd256::forwardSplit256(data, scratch);
    }
    for (int i = simdSplit ? N / 4 : 1; i < N / 4; ++i) {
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

    // Quarter bin N/4: the rotation is -i, so X[N/4] = conj Z[N/4].
    data[N / 4] = scratch[P];
    data[3 * N / 4] = negate(scratch[P + 1]);

    // DC and Nyquist from Z[0] = (sum of even, sum of odd samples) / P.
    data[0] = add(scratch[0], scratch[1]);
    data[P] = sub(scratch[0], scratch[1]);
}

void realFftInverse(Word16* data, Word16* scratch, Word16 N) noexcept {
    const int P = N / 2;
    const int stride = 256 / N;

    // Split backwards: rebuild Z[i] and Z[P - i] of the packed points from
    // X[i] and X[N/2 - i]. The halvings here give the inverse its 1/N.
    const bool simdSplit = useSimd(N);
    if (simdSplit) {
        simd256::inverseSplit256(data, scratch);
    }
    for (int i = simdSplit ? N / 4 : 1; i < N / 4; ++i) {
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

    // Quarter bin and DC/Nyquist, the forward steps 3 and 4 undone.
    scratch[P] = data[N / 4];
    scratch[P + 1] = negate(data[3 * N / 4]);
    scratch[0] = shr(add(data[0], data[P]), 1);
    scratch[1] = shr(sub(data[0], data[P]), 1);

    // The inverse core (negated sines) turns Z back into the packed samples.
    complexFft(scratch, data, &twiddleTable[32], &twiddleTable[64], static_cast<Word16>(P));
}

}  // namespace morvox::fixedpoint

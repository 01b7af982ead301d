// Time-domain stages of the compressor; see frame_ops.h for the geometry.
#include "compressor/frame_ops.h"

#include "compressor/frame_simd.h"
#include "simd/isa.h"

namespace morvox {

using namespace fixedpoint;

namespace {

bool useSimd() noexcept { return simd::activeIsa() >= simd::Isa::Avx2; }

}  // namespace

void frameAnalysis(Word16* block, const Word16* frame, Word16* history) noexcept {
    if (useSimd()) {
        frame256::frameAnalysis(block, frame, history);
        return;
    }
    for (int i = 0; i < historySamples; ++i) {
        block[i] = history[i];
    }
    for (int i = 0; i < frameSamples; ++i) {
        block[historySamples + i] = frame[i];
    }
    for (int i = historySamples + frameSamples; i < blockSamples; ++i) {
        block[i] = 0;
    }
    for (int i = 0; i < historySamples; ++i) {
        history[i] = frame[frameSamples - historySamples + i];
    }
    applyRamps(block, historySamples + frameSamples, analysisRamp, analysisRampLength, 0);
}

void applyRamps(Word16* buffer, int n, const Word16* ramp, int r, int offset) noexcept {
    for (int i = 0; i < r; ++i) {
        buffer[i] = mult_r(buffer[offset + i], ramp[i]);
    }
    for (int j = 0; j < n - 2 * r; ++j) {
        buffer[r + j] = buffer[offset + r + j];
    }
    for (int i = 0; i < r; ++i) {
        buffer[n - r + i] = mult_r(buffer[offset + n - r + i], ramp[r - 1 - i]);
    }
}

Word16 maxMagnitude(const Word16* data, int n) noexcept {
    if (useSimd()) {
        return frame256::maxMagnitude(data, n);
    }
    Word16 r = 0;
    for (int i = 0; i < n; ++i) {
        const Word16 x = data[i];
        const Word16 a = x < 0 ? negate(x) : x;
        if (sub(a, r) > 0) {
            r = a;
        }
    }
    return r;
}

Word16 blockNormalize(Word16* data, int n, Word16 headroom) noexcept {
    Word16 m = maxMagnitude(data, n);
    if (m == 0) {
        return 15;
    }
    // Left shifts that bring m (1..32767) to 16384 or above, the count of
    // doubling m while it is below 16384.
    const Word16 c = norm_s(m);
    const Word16 e = sub(c, headroom);
    blockScale(data, n, negate(e));
    return e;
}

void blockScale(Word16* data, int n, Word16 s) noexcept {
    if (useSimd()) {
        frame256::blockScale(data, n, s);
        return;
    }
    if (s > 0) {
        const Word16 half = shl(1, sub(s, 1));
        for (int i = 0; i < n; ++i) {
            data[i] = shr(add(data[i], half), s);
        }
    } else if (s < 0) {
        const Word16 left = negate(s);
        for (int i = 0; i < n; ++i) {
            data[i] = shl(data[i], left);
        }
    }
}

void overlapAdd(Word16* tail, Word16* block, Word16* frame) noexcept {
    if (useSimd()) {
        frame256::overlapAdd(tail, block, frame);
        return;
    }
    // Synthesis positions 12..183 move down to 0..171 with the crossfade
    // ramps at both ends.
    constexpr int span = frameSamples + crossfadeLength;
    applyRamps(block, span, crossfadeRamp, crossfadeLength, crossfadeLength);
    for (int i = 0; i < crossfadeLength; ++i) {
        frame[i] = add(tail[i], block[i]);
    }
    for (int i = crossfadeLength; i < frameSamples; ++i) {
        frame[i] = block[i];
    }
    for (int i = 0; i < crossfadeLength; ++i) {
        tail[i] = block[frameSamples + i];
    }
}

void outputFilter(Word16* memory, Word16& primed, Word16* frame) noexcept {
    if (primed == 0) {
        for (int i = 0; i < filterMemoryLength; ++i) {
            memory[i] = 0;
        }
        primed = 1;
    }
    if (useSimd() && (simd::vnniActive() ? frame512::outputFilter : frame256::outputFilter)(memory, frame)) {
        return;
    }
    // Unfiltered input around the frame start: the previous frame's last 15
    // samples, then this frame's first 15.
    Word16 head[2 * filterMemoryLength];
    for (int i = 0; i < filterMemoryLength; ++i) {
        head[i] = memory[i];
        head[filterMemoryLength + i] = frame[i];
    }
    for (int i = 0; i < filterMemoryLength; ++i) {
        memory[i] = frame[frameSamples - filterMemoryLength + i];
    }

    // Q14 taps times Q15 samples: L_mac gives Q30, L_shl by 1 Q31, round
    // Q15. Working from the end keeps every frame[n - k] still unfiltered.
    for (int n = frameSamples - 1; n >= filterMemoryLength; --n) {
        Word32 acc = 0;
        for (int k = 0; k < outputTapCount; ++k) {
            acc = L_mac(acc, outputTaps[k], frame[n - k]);
        }
        frame[n] = round(L_shl(acc, 1));
    }
    // head[filterMemoryLength + j] is input sample j, for -15 <= j <= 14.
    for (int n = filterMemoryLength - 1; n >= 0; --n) {
        Word32 acc = 0;
        for (int k = 0; k < outputTapCount; ++k) {
            acc = L_mac(acc, outputTaps[k], head[filterMemoryLength + n - k]);
        }
        frame[n] = round(L_shl(acc, 1));
    }
}

}  // namespace morvox

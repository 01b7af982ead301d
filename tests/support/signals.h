// Deterministic test signals and simple measurements.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace morvox::test {

/// The same float bit for bit (signs of zero and NaN payloads included).
inline bool sameBits(float a, float b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

inline std::vector<float> sine(int length, double frequency, double rate, double amplitude, double phase = 0.0)
{
    std::vector<float> x(static_cast<std::size_t>(length));
    for (int i = 0; i < length; ++i)
        x[i] = static_cast<float>(amplitude * std::sin(2.0 * M_PI * frequency * i / rate + phase));
    return x;
}

inline std::vector<float> whiteNoise(int length, double amplitude, std::uint32_t seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> uniform(-amplitude, amplitude);
    std::vector<float> x(static_cast<std::size_t>(length));
    for (auto& v : x)
        v = static_cast<float>(uniform(random));
    return x;
}

/// A voice-like test signal: a few harmonics of a gliding pitch under a
/// syllable-rate envelope, with a little noise; peaks near `amplitude`.
inline std::vector<float> voiceLike(int length, double rate, double amplitude, std::uint32_t seed)
{
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0.0, 0.02);
    std::vector<float> x(static_cast<std::size_t>(length));
    double phase = 0.0;
    for (int i = 0; i < length; ++i) {
        const double t = i / rate;
        const double pitch = 140.0 + 40.0 * std::sin(2.0 * M_PI * 0.7 * t);
        phase += 2.0 * M_PI * pitch / rate;
        const double envelope = 0.55 + 0.45 * std::sin(2.0 * M_PI * 3.1 * t);
        double v = 0.0;
        for (int h = 1; h <= 6; ++h)
            v += std::sin(h * phase) / h;
        x[i] = static_cast<float>(amplitude * (envelope * v / 2.45 + noise(random)));
    }
    return x;
}

inline double rms(const float* x, int n)
{
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
        sum += static_cast<double>(x[i]) * x[i];
    return n > 0 ? std::sqrt(sum / n) : 0.0;
}

inline double peak(const float* x, int n)
{
    // A comparison, not std::fmax (the same for every input, NaN skipped):
    // GCC 12 for aarch64 fails with an internal error vectorising an fmax
    // reduction over widened floats.
    double p = 0.0;
    for (int i = 0; i < n; ++i) {
        const double v = std::fabs(static_cast<double>(x[i]));
        p = v > p ? v : p;
    }
    return p;
}

}  // namespace morvox::test

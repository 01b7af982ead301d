// What the three fuzz targets share: reading a fuzzer input as fields of
// fixed width (little-endian, missing bytes read as zero), the coded audio
// sample of one byte, the coded control value of one byte, and the check
// that fails a run with a message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace morvox::fuzz {

/// Ends the run as a crash, which libFuzzer reports with the input.
[[noreturn]] inline void fail(const char* fuzzer, const char* what, long detail)
{
    std::fprintf(stderr, "%s: %s (%ld)\n", fuzzer, what, detail);
    std::abort();
}

class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) { }
    bool done() const { return at_ >= size_; }
    std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    std::uint16_t word16()
    {
        const unsigned low = byte();
        return static_cast<std::uint16_t>(low | static_cast<unsigned>(byte()) << 8);
    }
    std::uint32_t word()
    {
        std::uint32_t w = 0;
        for (int i = 0; i < 4; ++i)
            w |= static_cast<std::uint32_t>(byte()) << (8 * i);
        return w;
    }
    std::int32_t int32() { return static_cast<std::int32_t>(word()); }
    std::int64_t int64()
    {
        const std::uint64_t low = word();
        return static_cast<std::int64_t>(low | static_cast<std::uint64_t>(word()) << 32);
    }
    float float32()
    {
        const std::uint32_t w = word();
        float f;
        std::memcpy(&f, &w, sizeof f);
        return f;
    }
    double float64()
    {
        const std::int64_t w = int64();
        double d;
        std::memcpy(&d, &w, sizeof d);
        return d;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

/// An audio sample from one byte: below 16 a special value (NaN,
/// infinities, +-1e30, the largest float, denormals, zero, full scale), the
/// rest (b - 136) / 120, about -1 .. +1.
inline float codedSample(std::uint8_t b)
{
    constexpr float kSpecial[16] = {std::numeric_limits<float>::quiet_NaN(),
                                    -std::numeric_limits<float>::quiet_NaN(),
                                    std::numeric_limits<float>::infinity(),
                                    -std::numeric_limits<float>::infinity(),
                                    1e30f,
                                    -1e30f,
                                    std::numeric_limits<float>::max(),
                                    -std::numeric_limits<float>::max(),
                                    std::numeric_limits<float>::denorm_min(),
                                    -1e-40f,
                                    std::numeric_limits<float>::min(),
                                    0.0f,
                                    -0.0f,
                                    1.0f,
                                    -1.0f,
                                    0.99996948f};
    if (b < 16)
        return kSpecial[b];
    return static_cast<float>(b - 136) / 120.0f;
}

/// A control value (a program parameter or port) from the input: one byte
/// below 32 picks a value at or near an edge of the program range or no
/// number at all; 255 is followed by 8 bytes of raw double bits; the rest
/// are (b - 48) / 16, -1 .. 12.9 in sixteenths, which covers every program,
/// the halves between them and values past both ends.
inline double codedValue(Reader& in)
{
    constexpr double kSpecial[32] = {std::numeric_limits<double>::quiet_NaN(),
                                     -std::numeric_limits<double>::quiet_NaN(),
                                     std::numeric_limits<double>::infinity(),
                                     -std::numeric_limits<double>::infinity(),
                                     0.0,
                                     -0.0,
                                     0.5,
                                     1.99,
                                     2.0,
                                     2.5,
                                     7.0,
                                     7.9,
                                     8.0,
                                     -1.0,
                                     -0.5,
                                     1e300,
                                     -1e300,
                                     std::numeric_limits<double>::max(),
                                     std::numeric_limits<double>::denorm_min(),
                                     -std::numeric_limits<double>::denorm_min(),
                                     3.4999999999999996,
                                     6.5,
                                     6.999999999999999,
                                     7.000000000000001,
                                     -1e-300,
                                     2147483648.0,
                                     -2147483649.0,
                                     4294967296.0,
                                     9.2233720368547758e18,
                                     1e-7,
                                     std::numeric_limits<double>::signaling_NaN(),
                                     3e38};
    const std::uint8_t b = in.byte();
    if (b < 32)
        return kSpecial[b];
    if (b == 255)
        return in.float64();
    return (b - 48) / 16.0;
}

}  // namespace morvox::fuzz

// Audio file input and output for morvox-render. Two interchangeable
// back ends, chosen when the tool is built:
//   - audio_file_sndfile.cpp: libsndfile, every format it knows; the output
//     format follows the file name's extension.
//   - audio_file_wav.cpp: built in, for systems without libsndfile (the
//     Windows build): reads WAV files with 8/16/24/32-bit integer or 32/64-bit
//     float samples, writes 32-bit float WAV.
// Both read samples as floats scaled to +-1.0 the same way (a 16-bit sample
// v becomes v / 32768), so a render gives the same output with either, and
// both write a `.raw` name as headerless 32-bit little-endian floats.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace morvox::render {

struct AudioInfo {
    int sampleRate = 0;
    int channels = 0;
    std::int64_t frames = 0;  // 0 when unknown
};

class AudioReader {
public:
    /// Opens `path` for reading; null with `error` set on failure.
    static std::unique_ptr<AudioReader> open(const std::string& path, std::string& error);
    virtual ~AudioReader() = default;

    virtual const AudioInfo& info() const = 0;
    /// Reads up to `frames` frames of interleaved samples; answers how many
    /// were read, 0 at the end of the file or on failure.
    virtual std::int64_t read(float* interleaved, std::int64_t frames) = 0;
    /// Empty unless reading failed.
    virtual std::string error() const = 0;
};

class AudioWriter {
public:
    /// Creates `path` in the format that the extension of `formatName`
    /// names, with float samples where the format holds them. Null with
    /// `error` set on failure (also when the extension names no format this
    /// build can write).
    static std::unique_ptr<AudioWriter> create(const std::string& path, const std::string& formatName, int sampleRate,
                                               int channels, std::string& error);
    /// Whether create() would know a format for `formatName`; `error` says
    /// why not.
    static bool knowsFormat(const std::string& formatName, std::string& error);
    virtual ~AudioWriter() = default;

    /// True when the format stores integer samples, which cannot hold
    /// values beyond full scale (+-1.0).
    virtual bool storesIntegers() const = 0;

    /// Writes `frames` frames of interleaved samples. Formats with integer
    /// samples clip beyond full scale.
    virtual bool write(const float* interleaved, std::int64_t frames) = 0;
    /// Completes the file; false if it could not be written whole.
    virtual bool close() = 0;
    virtual std::string error() const = 0;
};

/// Which back end this build uses ("libsndfile" or "built-in WAV").
const char* audioBackendName();

}  // namespace morvox::render

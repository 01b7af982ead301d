// Whole audio files through libsndfile, interleaved, for making test inputs
// and comparing rendered files.
#pragma once

#include <sndfile.h>

#include <string>
#include <vector>

namespace morvox::test {

/// Nothing when the file cannot be read.
inline std::vector<float> readWithSndfile(const std::string& path, SF_INFO& info)
{
    info = {};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file)
        return {};
    std::vector<float> samples(static_cast<std::size_t>(info.frames * info.channels));
    sf_readf_float(file, samples.data(), info.frames);
    sf_close(file);
    return samples;
}

/// `format` is a libsndfile format (SF_FORMAT_WAV | SF_FORMAT_PCM_16, ...).
inline bool writeWithSndfile(const std::string& path, const std::vector<float>& interleaved, int channels,
                             int sampleRate, int format)
{
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file)
        return false;
    const sf_count_t frames = static_cast<sf_count_t>(interleaved.size()) / channels;
    const bool ok = sf_writef_float(file, interleaved.data(), frames) == frames;
    return sf_close(file) == 0 && ok;
}

}  // namespace morvox::test

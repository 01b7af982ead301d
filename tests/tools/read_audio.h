// Reads a whole audio file with libsndfile, interleaved, for comparing
// rendered files in tests. Returns nothing when the file cannot be read.
#pragma once

#include <sndfile.h>

#include <string>
#include <vector>

namespace morvox::test {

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

}  // namespace morvox::test

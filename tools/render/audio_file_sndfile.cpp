// The libsndfile back end of morvox-render's audio file I/O.
#include <sndfile.h>

#include <cctype>
#include <filesystem>
#include <optional>

#include "tools/render/audio_file.h"

namespace morvox::render {

namespace {

/// The libsndfile format for an output name: its major format from the
/// extension, with float samples where the container holds them (so the
/// plug-in's output is stored exactly), 24-bit for FLAC, Vorbis for OGG.
std::optional<int> outputFormat(const std::string& path)
{
    std::string extension = std::filesystem::path(path).extension().string();
    if (extension.empty())
        return std::nullopt;
    extension.erase(0, 1);
    for (auto& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (extension == "aif")
        extension = "aiff";
    if (extension == "ogg")
        extension = "oga";  // libsndfile's name for the OGG container

    int count = 0;
    sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, sizeof count);
    for (int i = 0; i < count; ++i) {
        SF_FORMAT_INFO info{};
        info.format = i;
        sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &info, sizeof info);
        if (!info.extension || extension != info.extension)
            continue;
        const int major = info.format & SF_FORMAT_TYPEMASK;
        for (int subtype : {SF_FORMAT_FLOAT, SF_FORMAT_PCM_24, SF_FORMAT_VORBIS, SF_FORMAT_PCM_16}) {
            SF_INFO probe{};
            probe.samplerate = 44100;
            probe.channels = 1;
            probe.format = major | subtype;
            if (sf_format_check(&probe))
                return probe.format;
        }
    }
    return std::nullopt;
}

class SndfileReader final : public AudioReader {
public:
    SndfileReader(SNDFILE* file, const SF_INFO& info) : file_(file)
    {
        info_.sampleRate = info.samplerate;
        info_.channels = info.channels;
        info_.frames = info.frames;
    }
    ~SndfileReader() override { sf_close(file_); }

    const AudioInfo& info() const override { return info_; }
    std::int64_t read(float* interleaved, std::int64_t frames) override
    {
        const sf_count_t got = sf_readf_float(file_, interleaved, frames);
        return got > 0 ? got : 0;
    }
    std::string error() const override
    {
        return sf_error(file_) == SF_ERR_NO_ERROR ? std::string() : sf_strerror(file_);
    }

private:
    SNDFILE* file_;
    AudioInfo info_;
};

std::string unknownFormat(const std::string& formatName)
{
    return "cannot tell which audio format to write from the name " + formatName +
        " (use an extension such as .wav, .flac, .aiff or .ogg)";
}

bool isInteger(int format)
{
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_PCM_16:
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_PCM_32:
        return true;
    default:
        return false;
    }
}

class SndfileWriter final : public AudioWriter {
public:
    SndfileWriter(SNDFILE* file, int format) : file_(file), integer_(isInteger(format))
    {
        // Integer formats cannot hold samples beyond full scale (the louder
        // programs can exceed it): clip them rather than fail or wrap.
        sf_command(file_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
        // No PEAK chunk in float files: it carries the time of writing, and
        // the same render must give the same bytes whenever it runs.
        sf_command(file_, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    }
    ~SndfileWriter() override
    {
        if (file_)
            sf_close(file_);
    }

    bool write(const float* interleaved, std::int64_t frames) override
    {
        if (sf_writef_float(file_, interleaved, frames) == frames)
            return true;
        error_ = sf_strerror(file_);
        return false;
    }
    bool close() override
    {
        const int status = sf_close(file_);
        file_ = nullptr;
        return status == 0;
    }
    std::string error() const override { return error_; }
    bool storesIntegers() const override { return integer_; }

private:
    SNDFILE* file_;
    bool integer_;
    std::string error_;
};

}  // namespace

std::unique_ptr<AudioReader> AudioReader::open(const std::string& path, std::string& error)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) {
        error = sf_strerror(nullptr);
        return nullptr;
    }
    return std::make_unique<SndfileReader>(file, info);
}

std::unique_ptr<AudioWriter> AudioWriter::create(const std::string& path, const std::string& formatName, int sampleRate,
                                                 int channels, std::string& error)
{
    const auto format = outputFormat(formatName);
    if (!format) {
        error = unknownFormat(formatName);
        return nullptr;
    }
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = channels;
    info.format = *format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) {
        error = sf_strerror(nullptr);
        return nullptr;
    }
    return std::make_unique<SndfileWriter>(file, *format);
}

bool AudioWriter::knowsFormat(const std::string& formatName, std::string& error)
{
    if (outputFormat(formatName))
        return true;
    error = unknownFormat(formatName);
    return false;
}

const char* audioBackendName()
{
    return "libsndfile";
}

}  // namespace morvox::render

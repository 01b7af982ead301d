// The built-in back end of morvox-render's audio file I/O, for builds without
// libsndfile. It reads the common WAV layouts (RIFF, a "fmt " chunk of PCM,
// IEEE float or the extensible form of either, then "data"; other chunks are
// skipped) and writes 32-bit float WAV, or headerless floats for `.raw`.
// Samples are little-endian in the file whatever the machine.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "tools/render/audio_file.h"

namespace morvox::render {

namespace {

// Format tags as they stand in the first two bytes of a "fmt " chunk; the writer uses the float
// one.
constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kFormatFloat = 3;
constexpr std::uint16_t kFormatExtensible = 0xfffe;

// The top byte is widened to unsigned before the shift because a value such as 0x80 << 24 does not
// fit an int. Bytes 01 00 00 80 give 0x80000001.
std::uint32_t le32(const unsigned char* p)
{
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint16_t le16(const unsigned char* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

// Appends the lowest byte first, so 18 becomes 12 00 00 00 in hex on any machine.
void put32(std::vector<unsigned char>& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}
void put16(std::vector<unsigned char>& out, std::uint16_t v)
{
    out.push_back(static_cast<unsigned char>(v));
    out.push_back(static_cast<unsigned char>(v >> 8));
}

// The dot stays in the answer: "Take.WAV" gives ".wav", and a name without an extension gives an
// empty string.
std::string lowerExtension(const std::string& name)
{
    std::string extension = std::filesystem::path(name).extension().string();
    for (auto& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

// open() has to succeed before read() is called: it sets the sample layout and leaves the file at
// the first sample, from where read() simply goes on.
class WavReader final : public AudioReader {
public:
    ~WavReader() override
    {
        if (file_)
            std::fclose(file_);
    }

    // A failure may leave the file open; the destructor closes it.
    bool open(const std::string& path, std::string& error)
    {
        file_ = std::fopen(path.c_str(), "rb");
        if (!file_) {
            error = "no such file or no permission to read it";
            return false;
        }
        // Four bytes "RIFF", four of size, four "WAVE". The size is not looked at.
        unsigned char riff[12];
        if (std::fread(riff, 1, 12, file_) != 12 || std::memcmp(riff, "RIFF", 4) || std::memcmp(riff + 8, "WAVE", 4)) {
            error = "not a WAV file (this build reads WAV only)";
            return false;
        }
        bool haveFormat = false;
        // Walks the chunks until "data" is found or something fails. Chunks are padded to an even
        // length, so skipping one of 5 bytes moves 6 forward.
        for (;;) {
            unsigned char header[8];
            if (std::fread(header, 1, 8, file_) != 8) {
                error = haveFormat ? "WAV file without a data chunk" : "WAV file without a format chunk";
                return false;
            }
            const std::uint32_t size = le32(header + 4);
            if (!std::memcmp(header, "fmt ", 4)) {
                if (!readFormat(size, error))
                    return false;
                haveFormat = true;
            } else if (!std::memcmp(header, "data", 4)) {
                // Without a format frameBytes_ is still 0, and the division below would divide by
                // zero.
                if (!haveFormat) {
                    error = "WAV file with data before its format chunk";
                    return false;
                }
                // Files written while recording may leave the size open.
                remaining_ = size == 0 || size == 0xffffffffu ? -1 : size / frameBytes_;
                // 4000 data bytes in frames of 4 bytes give 1000 frames. An open size is -1 inside
                // the reader but goes out as 0, the value AudioInfo uses for unknown.
                info_.frames = remaining_ < 0 ? 0 : remaining_;
                return true;
            } else if (std::fseek(file_, static_cast<long>(size + (size & 1)), SEEK_CUR) != 0) {
                error = "damaged WAV file";
                return false;
            }
        }
    }

    const AudioInfo& info() const override { return info_; }

    std::int64_t read(float* interleaved, std::int64_t frames) override
    {
        // Stops at the end of the data chunk, so that chunks after it are not played as samples.
        // With an open size the end of the file is the limit.
        if (remaining_ >= 0 && frames > remaining_)
            frames = remaining_;
        bytes_.resize(static_cast<std::size_t>(frames * frameBytes_));
        const std::size_t got = std::fread(bytes_.data(), 1, bytes_.size(), file_);
        // A short read alone is just the end of the file; only ferror tells a real failure apart.
        if (got < bytes_.size() && std::ferror(file_))
            error_ = "read error";
        // Whole frames only: 10 bytes in frames of 4 count as 2, and the odd bytes are dropped.
        const std::int64_t count = static_cast<std::int64_t>(got) / frameBytes_;
        const unsigned char* p = bytes_.data();
        for (std::int64_t i = 0; i < count * info_.channels; ++i, p += sampleBytes_)
            interleaved[i] = decode(p);
        if (remaining_ >= 0)
            remaining_ -= count;
        return count;
    }

    std::string error() const override { return error_; }

private:
    bool readFormat(std::uint32_t size, std::string& error)
    {
        std::vector<unsigned char> chunk(size + (size & 1));
        // The 16 bytes asked for here cover all the fixed fields read below, the last of which is
        // at offset 14.
        if (size < 16 || std::fread(chunk.data(), 1, chunk.size(), file_) != chunk.size()) {
            error = "damaged WAV format chunk";
            return false;
        }
        format_ = le16(&chunk[0]);
        // At least 40 bytes guarantee that offset 24 exists. A shorter extensible chunk keeps its
        // own tag and is refused as unknown below.
        if (format_ == kFormatExtensible && size >= 40)
            format_ = le16(&chunk[24]);  // first two bytes of the sub-format GUID
        info_.channels = le16(&chunk[2]);
        info_.sampleRate = static_cast<int>(le32(&chunk[4]));
        const int bits = le16(&chunk[14]);
        // Rounds up to whole bytes: 12 bits take 2, 24 bits take 3.
        sampleBytes_ = (bits + 7) / 8;
        const bool known = (format_ == kFormatPcm && sampleBytes_ >= 1 && sampleBytes_ <= 4) ||
            (format_ == kFormatFloat && (bits == 32 || bits == 64));
        // Requiring a channel keeps frameBytes_ above zero for the divisions in open() and read().
        // A rate too large for an int has turned negative and is refused here too.
        if (!known || info_.channels < 1 || info_.sampleRate < 1) {
            error = "unsupported WAV sample format (this build reads 8 to 32-bit integer and 32 or 64-bit float)";
            return false;
        }
        frameBytes_ = sampleBytes_ * info_.channels;
        return true;
    }

    // Needs sampleBytes_ bytes at `p`. Floats are assembled as integers and copied bit by bit, so
    // values beyond full scale pass unchanged.
    float decode(const unsigned char* p) const
    {
        if (format_ == kFormatFloat) {
            if (sampleBytes_ == 4) {
                const std::uint32_t bits = le32(p);
                float value;
                std::memcpy(&value, &bits, sizeof value);
                return value;
            }
            const std::uint64_t bits = le32(p) | (static_cast<std::uint64_t>(le32(p + 4)) << 32);
            double value;
            std::memcpy(&value, &bits, sizeof value);
            return static_cast<float>(value);
        }
        switch (sampleBytes_) {
        // 8-bit WAV samples are unsigned with silence at 128: 0 gives -1.0 and 255 gives
        // 0.9921875.
        case 1:
            return static_cast<float>(p[0] - 128) / 128.0f;
        case 2:
            return static_cast<float>(static_cast<std::int16_t>(le16(p))) / 32768.0f;
        // The three bytes go into the top of a 32-bit word so that their highest bit becomes the
        // sign, and the shift right by 8 spreads it. FF FF FF becomes 0xFFFFFF00, then -1.
        case 3:
            return static_cast<float>(static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) << 8 |
                                                                static_cast<std::uint32_t>(p[1]) << 16 |
                                                                static_cast<std::uint32_t>(p[2]) << 24) >>
                                      8) /
                8388608.0f;
        default:
            // Double holds all 32 bits exactly, so rounding happens only in the last conversion to
            // float.
            return static_cast<float>(static_cast<double>(static_cast<std::int32_t>(le32(p))) / 2147483648.0);
        }
    }

    std::FILE* file_ = nullptr;
    AudioInfo info_;
    std::uint16_t format_ = 0;
    int sampleBytes_ = 0;
    int frameBytes_ = 0;
    std::int64_t remaining_ = -1;  // frames left in the data chunk, -1 to the end of the file
    std::vector<unsigned char> bytes_;
    std::string error_;
};

// Owns the file it is given. For WAV the header is written twice: begin() puts one with zero
// lengths in place, and close() overwrites it with the real ones.
class WavWriter final : public AudioWriter {
public:
    WavWriter(std::FILE* file, bool header, int sampleRate, int channels)
        : file_(file), header_(header), sampleRate_(sampleRate), channels_(channels)
    { }
    // Closes a file that close() never reached, without correcting the header's lengths.
    ~WavWriter() override
    {
        if (file_)
            std::fclose(file_);
    }

    // Must run before the first write(), since the samples follow the header. A raw file has
    // nothing to begin.
    bool begin() { return !header_ || writeHeader(); }

    bool write(const float* interleaved, std::int64_t frames) override
    {
        bytes_.clear();
        for (std::int64_t i = 0; i < frames * channels_; ++i) {
            std::uint32_t bits;
            std::memcpy(&bits, &interleaved[i], sizeof bits);
            put32(bytes_, bits);
        }
        if (std::fwrite(bytes_.data(), 1, bytes_.size(), file_) != bytes_.size()) {
            error_ = "write error (disk full?)";
            return false;
        }
        // Counted only after a full write, because close() puts this number into the header.
        frames_ += frames;
        return true;
    }

    bool close() override
    {
        bool ok = !header_ || (std::fseek(file_, 0, SEEK_SET) == 0 && writeHeader());
        // fclose stands first in the condition so that the file is closed even when the header
        // could not be rewritten.
        ok = std::fclose(file_) == 0 && ok;
        file_ = nullptr;
        return ok;
    }

    std::string error() const override { return error_; }
    bool storesIntegers() const override { return false; }

private:
    // RIFF header of a float WAV: "fmt " (18 bytes), "fact", then "data".
    bool writeHeader()
    {
        // Widened to 64 bits before multiplying, so that the limit below sees the true length.
        const std::uint64_t dataBytes = static_cast<std::uint64_t>(frames_) * channels_ * 4;
        // 58 is the length of this header: 12 for RIFF and WAVE, 26 for "fmt ", 12 for "fact" and
        // 8 for the "data" heading.
        if (dataBytes > 0xffffffffu - 58) {
            error_ = "too long for a WAV file";
            return false;
        }
        std::vector<unsigned char> h;
        h.insert(h.end(), {'R', 'I', 'F', 'F'});
        // The RIFF size leaves out its own first 8 bytes, hence 50: 1000 stereo frames are 8000
        // data bytes and give 8050.
        put32(h, static_cast<std::uint32_t>(50 + dataBytes));
        h.insert(h.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
        put32(h, 18);
        put16(h, kFormatFloat);
        put16(h, static_cast<std::uint16_t>(channels_));
        put32(h, static_cast<std::uint32_t>(sampleRate_));
        // Bytes per second, then bytes per frame: 48000 Hz in stereo gives 384000 and 8.
        put32(h, static_cast<std::uint32_t>(sampleRate_ * channels_ * 4));
        put16(h, static_cast<std::uint16_t>(channels_ * 4));
        put16(h, 32);
        // The length of the format extension, none here; these two bytes make the chunk 18 long
        // instead of 16.
        put16(h, 0);
        h.insert(h.end(), {'f', 'a', 'c', 't'});
        put32(h, 4);
        put32(h, static_cast<std::uint32_t>(frames_));
        h.insert(h.end(), {'d', 'a', 't', 'a'});
        put32(h, static_cast<std::uint32_t>(dataBytes));
        if (std::fwrite(h.data(), 1, h.size(), file_) != h.size()) {
            error_ = "write error";
            return false;
        }
        return true;
    }

    std::FILE* file_;
    bool header_;
    int sampleRate_;
    int channels_;
    std::int64_t frames_ = 0;
    std::vector<unsigned char> bytes_;
    std::string error_;
};

}  // namespace

std::unique_ptr<AudioReader> AudioReader::open(const std::string& path, std::string& error)
{
    auto reader = std::make_unique<WavReader>();
    if (!reader->open(path, error))
        return nullptr;
    return reader;
}

// create() writes headerless data for whatever this accepts and is not ".wav", so a new extension
// here needs a case there too.
bool AudioWriter::knowsFormat(const std::string& formatName, std::string& error)
{
    const std::string extension = lowerExtension(formatName);
    if (extension == ".wav" || extension == ".raw")
        return true;
    error = "cannot tell which audio format to write from the name " + formatName +
        " (this build writes .wav and .raw only)";
    return false;
}

std::unique_ptr<AudioWriter> AudioWriter::create(const std::string& path, const std::string& formatName, int sampleRate,
                                                 int channels, std::string& error)
{
    // Checked before fopen, which would empty an existing file at `path`.
    if (!knowsFormat(formatName, error))
        return nullptr;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        error = "no such folder, or no permission to write there";
        return nullptr;
    }
    // The writer owns the file from here on, so a failing begin() closes it through the
    // destructor. The header depends on `formatName`, and `path` may end differently.
    auto writer = std::make_unique<WavWriter>(file, lowerExtension(formatName) == ".wav", sampleRate, channels);
    if (!writer->begin()) {
        error = writer->error();
        return nullptr;
    }
    return writer;
}

const char* audioBackendName()
{
    return "built-in WAV";
}

}  // namespace morvox::render

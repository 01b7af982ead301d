// The built-in WAV back end of morvox-render (used where there is no
// libsndfile, as in the Windows build) must read every layout it accepts to
// exactly the floats libsndfile reads, and write float WAV that libsndfile
// reads back unchanged: then a render gives the same output with either.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "tests/tools/read_audio.h"
#include "tools/render/audio_file.h"

namespace morvox::render {
namespace {

namespace fs = std::filesystem;
using morvox::test::readWithSndfile;

// Each test works in its own temporary folder and sets the built-in reader and writer against
// libsndfile. For reading, libsndfile writes the file and both sides decode it. For writing, the
// built-in writer makes the file, and libsndfile, or a plain byte read for raw output, gets it
// back. Samples are compared as raw bytes, so a difference in the last bit of one float fails. The
// last test covers files and names that must be refused with a message.
class WavIo : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The running test's name is part of the path, so tests of this fixture run in parallel do
        // not delete each other's files.
        dir = fs::temp_directory_path() /
            ("morvox-wav-io-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // Clears what an interrupted earlier run may have left, since TearDown does not run after
        // a crash.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

// Full scale, its negative, the smallest steps, and values that fall between
// integer steps, in two channels.
std::vector<float> testSamples()
{
    std::vector<float> x = {0.0f, 0.999f, -1.0f, 1.0f / 32768, -1.0f / 8388608, 0.123456789f, -0.5f, 0.25f};
    // The remainder lies in 0..2000, so the values lie in -1.0..1.0 in steps of 0.001: i = 1 gives
    // 7919 % 2001 = 1916, hence 0.916. With the eight above that makes 208 samples, or 104 stereo
    // frames; the count must stay even.
    for (int i = 0; i < 200; ++i)
        x.push_back(static_cast<float>((i * 7919 % 2001) - 1000) / 1000.0f);
    return x;
}

// On a failed open the result is empty, `info` is untouched and `error` holds the reason from
// open.
std::vector<float> readWithBackend(const std::string& path, AudioInfo& info, std::string& error)
{
    auto reader = AudioReader::open(path, error);
    if (!reader)
        return {};
    info = reader->info();
    std::vector<float> samples;
    std::vector<float> chunk(static_cast<std::size_t>(7 * info.channels));  // odd size: reads cross chunks
    // Reads count frames, not samples: 104 frames come as fourteen reads of 7 and one of 6, and a
    // result of 0 ends the loop.
    while (const auto got = reader->read(chunk.data(), 7))
        samples.insert(samples.end(), chunk.begin(), chunk.begin() + got * info.channels);
    // A count of 0 alone does not tell the end of the data from a failure, so the reader's error
    // is passed on for the caller to check.
    error = reader->error();
    return samples;
}

TEST_F(WavIo, ReadsEveryLayoutExactlyAsLibsndfileDoes)
{
    struct Case {
        const char* name;
        int format;
    };
    const Case cases[] = {
        {"u8", SF_FORMAT_WAV | SF_FORMAT_PCM_U8},    {"s16", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
        {"s24", SF_FORMAT_WAV | SF_FORMAT_PCM_24},   {"s32", SF_FORMAT_WAV | SF_FORMAT_PCM_32},
        {"f32", SF_FORMAT_WAV | SF_FORMAT_FLOAT},    {"f64", SF_FORMAT_WAV | SF_FORMAT_DOUBLE},
        {"x24", SF_FORMAT_WAVEX | SF_FORMAT_PCM_24}, {"xf32", SF_FORMAT_WAVEX | SF_FORMAT_FLOAT},
    };
    const auto samples = testSamples();
    for (const auto& c : cases) {
        const std::string path = (dir / (std::string(c.name) + ".wav")).string();
        SF_INFO info{};
        info.samplerate = 48000;
        info.channels = 2;
        info.format = c.format;
        SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
        ASSERT_NE(file, nullptr) << c.name << ": " << sf_strerror(nullptr);
        // A chunk libsndfile does not need, which a reader must skip.
        sf_set_string(file, SF_STR_COMMENT, "odd");
        sf_writef_float(file, samples.data(), static_cast<sf_count_t>(samples.size() / 2));
        // Closing completes the file, so it has to come before either reader opens it.
        sf_close(file);

        SF_INFO expectedInfo;
        // The reference is libsndfile's decoding, not `samples`, because the integer layouts
        // round: 0.123456789 does not survive 16 bits.
        const auto expected = readWithSndfile(path, expectedInfo);
        AudioInfo got{};
        std::string error;
        const auto actual = readWithBackend(path, got, error);
        EXPECT_EQ(error, "") << c.name;
        EXPECT_EQ(got.sampleRate, 48000) << c.name;
        EXPECT_EQ(got.channels, 2) << c.name;
        EXPECT_EQ(got.frames, expectedInfo.frames) << c.name;
        // Must stop the test on a mismatch, as the memcmp below reads `actual.size()` floats from
        // both buffers.
        ASSERT_EQ(actual.size(), expected.size()) << c.name;
        EXPECT_EQ(std::memcmp(actual.data(), expected.data(), actual.size() * sizeof(float)), 0) << c.name;
    }
}

TEST_F(WavIo, WritesFloatWavThatReadsBackBitForBit)
{
    const auto samples = testSamples();
    for (const char* name : {"out.wav", "OUT.WAV", "out.raw"}) {
        const std::string path = (dir / name).string();
        std::string error;
        // The data goes to the first path, while the format follows the extension of the second;
        // ".partial" itself names no format.
        auto writer = AudioWriter::create(path + ".partial", path, 22050, 2, error);
        ASSERT_NE(writer, nullptr) << error;
        ASSERT_TRUE(writer->write(samples.data(), 3));
        // Goes on after the first 3 frames, 6 samples in, with the remaining 101, so the data must
        // join up across two writes.
        ASSERT_TRUE(writer->write(samples.data() + 6, static_cast<std::int64_t>(samples.size() / 2 - 3)));
        ASSERT_TRUE(writer->close());

        std::vector<float> back;
        if (fs::path(path).extension() == ".raw") {
            // Raw output has no header, so the file size alone gives the count: 832 bytes are 208
            // floats. Any extra bytes would fail the size check below.
            back.resize(fs::file_size(path + ".partial") / sizeof(float));
            std::ifstream(path + ".partial", std::ios::binary)
                .read(reinterpret_cast<char*>(back.data()), static_cast<std::streamsize>(back.size() * sizeof(float)));
        } else {
            SF_INFO info;
            back = readWithSndfile(path + ".partial", info);
            EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT) << name;
            EXPECT_EQ(info.samplerate, 22050) << name;
        }
        ASSERT_EQ(back.size(), samples.size()) << name;
        EXPECT_EQ(std::memcmp(back.data(), samples.data(), samples.size() * sizeof(float)), 0) << name;
    }
}

TEST_F(WavIo, RefusesWhatItCannotHandleWithAReason)
{
    std::ofstream(dir / "junk.wav") << "this is not audio";
    std::ofstream(dir / "truncated.wav") << "RIFF\x10\x00\x00\x00WAVEfmt ";
    for (const char* name : {"missing.wav", "junk.wav", "truncated.wav"}) {
        // Fresh for each file, so a message from the previous one cannot satisfy the check.
        std::string error;
        EXPECT_EQ(AudioReader::open((dir / name).string(), error), nullptr) << name;
        EXPECT_NE(error, "") << name;
    }
    std::string error;
    EXPECT_EQ(AudioWriter::create((dir / "a.flac").string(), (dir / "a.flac").string(), 44100, 1, error), nullptr);
    // Ties the test to this wording of the message.
    EXPECT_NE(error.find("cannot tell which audio format"), std::string::npos) << error;
    // The name is acceptable here, but the folder "none" does not exist, so creating the file has
    // to fail.
    EXPECT_EQ(AudioWriter::create((dir / "none" / "a.wav").string(), "a.wav", 44100, 1, error), nullptr);
    EXPECT_NE(error, "");
}

}  // namespace
}  // namespace morvox::render

// Real LV2 clients that this project did not write, rendering the bundled
// voice through the bundle in the build tree: lv2apply (lilv's command-line
// host) and ffmpeg's lv2 filter. Each output must be finite, not silent,
// and the lilv host's output for the same blocks, bit for bit.
//
// The clients' blocks: lv2apply runs the plug-in one sample at a time;
// ffmpeg runs it once per audio frame, and asetnsamples in front of the
// filter fixes those frames at 512 samples (the last one shorter). Both
// read and write 32-bit float WAV files here, so nothing is converted on
// the way but the input's 16-bit samples, which float holds exactly.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/programs.h"
#include "tests/lv2/lv2_host.h"
#include "tests/support/signals.h"

namespace morvox::test {
namespace {

namespace fs = std::filesystem;

struct Audio {
    std::vector<float> samples;
    int rate = 0;
    int channels = 0;
};

Audio readAudio(const fs::path& path)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    Audio audio;
    if (!file)
        return audio;
    audio.rate = info.samplerate;
    audio.channels = info.channels;
    audio.samples.resize(static_cast<std::size_t>(info.frames * info.channels));
    sf_readf_float(file, audio.samples.data(), info.frames);
    sf_close(file);
    return audio;
}

bool writeFloatWav(const fs::path& path, const Audio& audio)
{
    SF_INFO info{};
    info.samplerate = audio.rate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file)
        return false;
    const auto frames = static_cast<sf_count_t>(audio.samples.size());
    const bool ok = sf_writef_float(file, audio.samples.data(), frames) == frames;
    sf_close(file);
    return ok;
}

/// The lilv host's render of `input` on `program` in blocks of `block`.
std::vector<float> lilvRender(const Audio& input, int program, int block)
{
    Lv2World world;
    Lv2Instance lv2(world, input.rate);
    lv2.setProgramPort(static_cast<float>(program));
    std::vector<float> out(input.samples.size());
    const int length = static_cast<int>(out.size());
    for (int done = 0; done < length; done += block)
        lv2.run(input.samples.data() + done, out.data() + done, std::min(block, length - done));
    return out;
}

class Lv2Clients : public ::testing::Test {
protected:
    void SetUp() override
    {
#if defined(MORVOX_INSTRUMENTED_MODULES)
        GTEST_SKIP() << "the clients cannot load a module built with a sanitizer";
#endif
        work = fs::temp_directory_path() / ("morvox-lv2-" + std::to_string(::getpid()));
        fs::create_directories(work);
        // The clients find the bundle where hosts do: on LV2_PATH.
        ::setenv("LV2_PATH", MORVOX_LV2_PATH, 1);
        voice = readAudio(MORVOX_VOICE_SAMPLE);
        ASSERT_EQ(voice.channels, 1);
        ASSERT_TRUE(writeFloatWav(work / "voice.wav", voice));
    }
    void TearDown() override
    {
        if (!work.empty())
            fs::remove_all(work);
    }

    /// Runs `command` (a shell line) and reads the WAV file it wrote.
    Audio run(const std::string& command, const fs::path& output)
    {
        const int status = std::system((command + " 2>" + (work / "stderr.txt").string()).c_str());
        EXPECT_EQ(status, 0) << command;
        return readAudio(output);
    }

    void expectRender(const Audio& got, int program, int block)
    {
        ASSERT_EQ(got.channels, 1);
        ASSERT_EQ(got.rate, voice.rate);
        ASSERT_EQ(got.samples.size(), voice.samples.size());
        for (float x : got.samples)
            ASSERT_TRUE(std::isfinite(x));
        EXPECT_GT(rms(got.samples.data(), static_cast<int>(got.samples.size())), 0.01);
        const auto expected = lilvRender(voice, program, block);
        for (std::size_t i = 0; i < expected.size(); ++i)
            ASSERT_TRUE(sameBits(got.samples[i], expected[i])) << "sample " << i;
    }

    fs::path work;
    Audio voice;
};

TEST_F(Lv2Clients, Lv2applyRendersTheVoice)
{
    for (int program : {0, 5, 7}) {
        SCOPED_TRACE(kBuiltInPrograms[program].name);
        const fs::path out = work / "lv2apply.wav";
        const Audio got = run("lv2apply -i " + (work / "voice.wav").string() + " -o " + out.string() + " -c program " +
                                  std::to_string(program) + " " + kLv2Uri,
                              out);
        expectRender(got, program, 1);
    }
}

TEST_F(Lv2Clients, FfmpegRendersTheVoice)
{
    for (int program : {1, 4, 6}) {
        SCOPED_TRACE(kBuiltInPrograms[program].name);
        const fs::path out = work / "ffmpeg.wav";
        const std::string filter = "asetnsamples=n=512:p=0,lv2=p='" + std::string(kLv2Uri).replace(5, 1, "\\:") +
            "':c=program=" + std::to_string(program);
        const Audio got = run("ffmpeg -hide_banner -nostdin -loglevel error -y -i " + (work / "voice.wav").string() +
                                  " -af \"" + filter + "\" -c:a pcm_f32le " + out.string(),
                              out);
        expectRender(got, program, 512);
    }
}

}  // namespace
}  // namespace morvox::test

// morvox-render as a user runs it: a round trip on the bundled sample, the
// program list, batches, the refusal to write over an input, the channel
// modes, clipping reports, and clear failures on bad input.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "tests/support/plugin_fixture.h"
#include "tests/support/signals.h"
#include "tests/tools/read_audio.h"

namespace morvox::test {
namespace {

namespace fs = std::filesystem;

// What one run of the tool left behind: its exit code, or -1 when the command did not exit
// normally, and the full text of both streams. The text is copied out of the files, so a later run
// that overwrites them does not change an earlier Result.
struct Result {
    int status;
    std::string out;
    std::string err;
};

// Each test gets a folder of its own, emptied before and removed after it. Inputs, outputs and the
// two captured streams all live there, so a test that lists the folder itself also meets
// stdout.txt and stderr.txt; the batch tests therefore write to a subfolder and list that.
class RenderTool : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The test name keeps tests apart when they run at the same time in separate processes.
        // The seed can be the same in two runs, so the name alone does not promise a new folder.
        dir = fs::temp_directory_path() /
            ("morvox-render-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that died before TearDown may have left this folder behind. Old files in it would
        // upset the checks that an output does not exist.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // Runs the tool through the shell, which splits `arguments` at spaces. Nothing is quoted here,
    // so paths passed in must hold no spaces or shell characters. Standard input is empty, so the
    // tool cannot wait for a terminal.
    Result run(const std::string& arguments) const
    {
        const std::string out = (dir / "stdout.txt").string(), err = (dir / "stderr.txt").string();
        const std::string command =
            std::string(MORVOX_RENDER_PATH) + " " + arguments + " >" + out + " 2>" + err + " </dev/null";
        const int status = std::system(command.c_str());
        // std::system returns a wait status, not an exit code, and WEXITSTATUS has a meaning only
        // after WIFEXITED. The -1 equals none of the codes 0, 1 and 2 that tests compare with.
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(out), slurp(err)};
    }

    // Binary mode keeps every byte, since tests compare whole audio files with it. A file that
    // cannot be opened gives an empty string, not a failure.
    static std::string slurp(const fs::path& path)
    {
        std::ifstream file(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), {});
    }

    /// A second of voice-like signal per channel (a different one in each)
    /// written as `name` in `dir`; answers its path.
    std::string makeInput(const std::string& name, int channels, int rate, int format) const
    {
        std::vector<float> interleaved(static_cast<std::size_t>(rate) * channels);
        for (int c = 0; c < channels; ++c) {
            // Channel 0 has amplitude 0.5 and seed 1, channel 1 has 0.7 and seed 2. Level and
            // noise both differ, so swapped or wrongly mixed channels show up in a comparison.
            const auto signal = voiceLike(rate, rate, 0.5 + 0.2 * c, static_cast<std::uint32_t>(c + 1));
            for (int i = 0; i < rate; ++i)
                interleaved[static_cast<std::size_t>(i) * channels + c] = signal[i];
        }
        const std::string path = (dir / name).string();
        // EXPECT, not ASSERT: a fatal assertion returns without a value, which does not compile in
        // a function that returns a string.
        EXPECT_TRUE(writeWithSndfile(path, interleaved, channels, rate, format)) << path;
        return path;
    }

    // Taken by value because trailing newlines are stripped first: "a\nb\n" becomes "a\nb" and
    // gives "b". With no newline left, rfind returns npos, and adding 1 wraps it to 0.
    static std::string lastLine(std::string text)
    {
        while (!text.empty() && text.back() == '\n')
            text.pop_back();
        return text.substr(text.rfind('\n') + 1);  // the whole text when it is one line
    }

    fs::path dir;
};

/// Channel 0 of `program` over `input` through a fresh instance, in blocks
/// of 512 as morvox-render feeds it.
std::vector<float> modelRender(const std::vector<float>& input, int program)
{
    auto plugin = openInstance();
    plugin->setProgram(program);
    std::vector<float> out0(input.size()), out1(input.size());
    for (std::size_t done = 0; done < input.size(); done += 512) {
        // The last block is shorter when the length is no multiple of 512: 1100 samples go in as
        // 512, 512 and 76.
        const int n = static_cast<int>(std::min<std::size_t>(512, input.size() - done));
        plugin->processReplacing(input.data() + done, out0.data() + done, out1.data() + done, n);
    }
    return out0;
}

// Compares bits, not values: 0.0 and -0.0 differ, while a NaN equals the same NaN. The sizes are
// compared first so that memcmp never reads past the shorter vector.
bool sameBits(const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

TEST_F(RenderTool, RendersTheBundledSampleExactlyAsAHostWould)
{
    const std::string output = (dir / "tikku.wav").string();
    const auto result =
        run("--program Tikku_DRC --block 300 --channels 2 " + std::string(MORVOX_VOICE_SAMPLE) + " " + output);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_FALSE(fs::exists(output + ".partial"));

    SF_INFO inputInfo, outputInfo;
    const auto input = readWithSndfile(MORVOX_VOICE_SAMPLE, inputInfo);
    const auto rendered = readWithSndfile(output, outputInfo);
    ASSERT_EQ(outputInfo.channels, 2);
    ASSERT_EQ(outputInfo.samplerate, inputInfo.samplerate);
    // The loop below indexes `rendered` by input frame without a bounds check, so the channel and
    // frame counts must be known to match first. It also takes input.size() as the frame count,
    // which holds for a one-channel sample.
    ASSERT_EQ(outputInfo.frames, inputInfo.frames);
    EXPECT_EQ(outputInfo.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);

    // The same render in process, through the same binary interface.
    auto plugin = openInstance();
    // Index 7 is Tikku_DRC, the program the command line asks for by name.
    plugin->setProgram(7);
    std::vector<float> out0(input.size()), out1(input.size());
    // The block length must equal the --block value above. Output samples are lined up per block,
    // so another split could give other bits for the same input.
    for (std::size_t done = 0; done < input.size(); done += 300) {
        const int n = static_cast<int>(std::min<std::size_t>(300, input.size() - done));
        plugin->processReplacing(input.data() + done, out0.data() + done, out1.data() + done, n);
    }
    for (std::size_t i = 0; i < input.size(); ++i) {
        // Two channels are interleaved: input sample 3 is found at 6 and 7. ASSERT stops at the
        // first difference instead of reporting each later sample too.
        ASSERT_EQ(std::memcmp(&rendered[2 * i], &out0[i], sizeof(float)), 0) << i;
        ASSERT_EQ(std::memcmp(&rendered[2 * i + 1], &out1[i], sizeof(float)), 0) << i;
    }
}

TEST_F(RenderTool, WritesOtherFormatsByExtension)
{
    for (const char* name : {"a.flac", "b.aiff", "c.ogg"}) {
        const auto result =
            run("--program 4 --stats " + std::string(MORVOX_VOICE_SAMPLE) + " " + (dir / name).string());
        ASSERT_EQ(result.status, 0) << name << ": " << result.err;
        // The program is chosen by number, so finding its name here also shows that the number was
        // looked up.
        EXPECT_NE(result.out.find("Just_DRC"), std::string::npos) << result.out;
        EXPECT_NE(result.out.find("dBFS"), std::string::npos) << result.out;
        SF_INFO info;
        // Only checks that the file decodes to something. Samples are not compared, since Ogg
        // output is lossy.
        EXPECT_FALSE(readWithSndfile((dir / name).string(), info).empty()) << name;
    }
}

TEST_F(RenderTool, ListsPrograms)
{
    const auto result = run("--list-programs");
    ASSERT_EQ(result.status, 0) << result.err;
    // The whole text is pinned, order and final newline included. Other tests here rely on these
    // numbers, such as 5 for Vexor_DRC.
    EXPECT_EQ(result.out,
              "0 None\n1 Vexor_NoDRC\n2 Almis_NoDRC\n3 Tikku_NoDRC\n4 Just_DRC\n5 Vexor_DRC\n6 Almis_DRC\n"
              "7 Tikku_DRC\n");
}

TEST_F(RenderTool, BadInputFailsWithOneClearLineAndLeavesNoOutput)
{
    const std::string sample = MORVOX_VOICE_SAMPLE;
    const std::string output = (dir / "out.wav").string();
    {
        std::ofstream junk(dir / "junk.wav");
        junk << "this is not audio";
    }
    // `message` is a fragment that must occur in the error line, so the rest of the wording may
    // change without breaking the test.
    struct Case {
        std::string arguments;
        std::string message;
    };
    // In the last case voice.wav is never created in the folder, yet the expected message is about
    // two outputs with one name. That clash has to be found before the inputs are read.
    const Case cases[] = {
        {(dir / "missing.wav").string() + " " + output, "cannot read"},
        {(dir / "junk.wav").string() + " " + output, "cannot read"},
        {"--program Nobody " + sample + " " + output, "no program named \"Nobody\""},
        {"--program 8 " + sample + " " + output, "no program 8"},
        {sample + " " + (dir / "no-such-dir" / "out.wav").string(), "cannot write"},
        {sample + " " + (dir / "out.xyz").string(), "cannot tell which audio format"},
        {"--block 0 " + sample + " " + output, "--block"},
        {"--channels 3 " + sample + " " + output, "--channels"},
        {"--plugin " + (dir / "junk.wav").string() + " " + sample + " " + output, "cannot load plug-in"},
        {sample, "need an INPUT and an OUTPUT"},
        {"--frobnicate " + sample + " " + output, "unknown option"},
        {sample + " " + sample + " " + output, "several inputs need --out-dir"},
        {"--program all " + sample + " " + output, "renders one program"},
        {"--format wav " + sample + " " + output, "--format goes with --out-dir"},
        {"--format xyz " + sample + " --out-dir " + dir.string(), "--format xyz"},
        {"-j 0 " + sample + " --out-dir " + dir.string(), "-j wants"},
        {"--channels-in left " + sample + " " + output, "--channels-in wants"},
        {"--channels 2 --channels-in each " + sample + " " + output, "--channels 2 does not go"},
        {sample + " --out-dir " + (dir / "junk.wav").string(), "is not a folder"},
        {sample + " " + (dir / "voice.wav").string() + " --out-dir " + dir.string(), "would both be written"},
    };
    for (const auto& c : cases) {
        const auto result = run(c.arguments);
        EXPECT_NE(result.status, 0) << c.arguments;
        EXPECT_NE(result.err.find("morvox-render: "), std::string::npos) << c.arguments << ": " << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << c.arguments << ": " << result.err;
        // One newline means one line: a usage text printed after the error would fail here.
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        // All cases share the folder, so an output left by one would fail the later ones as well.
        EXPECT_FALSE(fs::exists(output)) << c.arguments;
        EXPECT_FALSE(fs::exists(output + ".partial")) << c.arguments;
    }
}

TEST_F(RenderTool, RefusesToWriteOverAnInputUnderAnyName)
{
    const std::string input = (dir / "x.wav").string();
    fs::copy_file(MORVOX_VOICE_SAMPLE, input);
    // This is the name a batch gives x.wav with the default program: stem x, index 0, name None.
    fs::copy_file(MORVOX_VOICE_SAMPLE, dir / "x-0-None.wav");
    // A hard link is the same file under a second name with nothing to resolve, and the symbolic
    // link below has to be followed. Comparing path strings would find neither.
    fs::create_hard_link(input, dir / "hard.wav");
    fs::create_symlink("x.wav", dir / "link.wav");
    // Both regular files are copies of the same sample, so this one string serves to check each of
    // them.
    const std::string original = slurp(input);
    const std::string cases[] = {
        input + " " + input,
        input + " " + (dir / "." / "x.wav").string(),
        input + " " + (dir / "hard.wav").string(),
        input + " " + (dir / "link.wav").string(),
        (dir / "link.wav").string() + " " + input,
        // x.wav's output in the folder would be the second input.
        input + " " + (dir / "x-0-None.wav").string() + " --out-dir " + dir.string(),
    };
    for (const auto& arguments : cases) {
        const auto result = run(arguments);
        // A refusal exits with 2, unlike the 1 of a batch in which a file failed.
        EXPECT_EQ(result.status, 2) << arguments;
        EXPECT_NE(result.err.find("morvox-render: refusing to write "), std::string::npos) << result.err;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        EXPECT_EQ(slurp(input), original) << arguments;
        EXPECT_EQ(slurp(dir / "x-0-None.wav"), original) << arguments;
    }

    // Any other existing output is replaced by a new file, not written
    // through: another name for the old one keeps its bytes.
    {
        // The unnamed stream is destroyed at the end of the statement, so the text is on disk
        // before the link is made and the tool runs.
        std::ofstream(dir / "old.wav") << "the old output";
    }
    // Both names now lead to the same file. Truncating old.wav in place would change old-link.wav
    // too; putting a new file under the name leaves the link with the old bytes.
    fs::create_hard_link(dir / "old.wav", dir / "old-link.wav");
    const auto result = run(input + " " + (dir / "old.wav").string());
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(slurp(dir / "old-link.wav"), "the old output");
    EXPECT_EQ(slurp(dir / "old.wav").substr(0, 4), "RIFF");
    for (const auto& entry : fs::directory_iterator(dir))
        EXPECT_NE(entry.path().extension(), ".partial") << entry.path();
}

TEST_F(RenderTool, BatchWritesEveryInputThroughEveryProgramExactlyAsTheSingleFormDoes)
{
    struct Input {
        std::string stem, extension;
        int channels, rate, format;
    };
    const Input inputs[] = {
        {"a", ".wav", 1, 44100, SF_FORMAT_WAV | SF_FORMAT_FLOAT},
        {"b", ".flac", 2, 22050, SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
        {"c", ".wav", 1, 48000, SF_FORMAT_WAV | SF_FORMAT_PCM_16},
    };
    // One program is given by index and one by name, to show that a list may mix them.
    std::string arguments = "-j 2 --block 300 --program 1,Vexor_DRC";
    for (const auto& input : inputs)
        arguments.append(" ").append(makeInput(input.stem + input.extension, input.channels, input.rate, input.format));
    const auto result = run(arguments + " --out-dir " + (dir / "out").string());
    ASSERT_EQ(result.status, 0) << result.err;
    // Three inputs through two programs make 6 files.
    EXPECT_NE(lastLine(result.err).find("6 files written"), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find('\r'), std::string::npos) << "a progress bar in a log";
    EXPECT_NE(result.err.find("b.flac has 2 channels: only the first is rendered"), std::string::npos) << result.err;

    // Comparing whole sets catches a missing file and an unexpected one alike.
    std::set<std::string> expected, written;
    for (const auto& entry : fs::directory_iterator(dir / "out"))
        written.insert(entry.path().filename().string());
    for (const auto& input : inputs) {
        for (const auto& [index, name] : {std::pair{1, "Vexor_NoDRC"}, std::pair{5, "Vexor_DRC"}}) {
            // For example a-1-Vexor_NoDRC.wav. The extension follows the input, as no --format is
            // given.
            const std::string file = input.stem + "-" + std::to_string(index) + "-" + name + input.extension;
            expected.insert(file);
            // The same name is used again for both programs, and for a and c, so each comparison
            // has to happen before the next run replaces the file.
            const std::string single = (dir / ("single" + input.extension)).string();
            const auto alone = run("--block 300 --program " + std::to_string(index) + " " +
                                   (dir / (input.stem + input.extension)).string() + " " + single);
            ASSERT_EQ(alone.status, 0) << alone.err;
            // Whole files are compared, headers included, so neither the container nor the two
            // parallel jobs may add a difference.
            EXPECT_EQ(slurp(dir / "out" / file), slurp(single)) << file;
        }
    }
    EXPECT_EQ(written, expected);
}

TEST_F(RenderTool, AFailingFileInABatchLeavesTheOthersDone)
{
    const std::string first = makeInput("first.wav", 1, 44100, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    const std::string last = makeInput("last.wav", 1, 44100, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    {
        std::ofstream(dir / "middle.wav") << "not audio";
    }
    // One job, with the bad file between two good ones: last.wav is written only if work goes on
    // after the failure.
    const auto result = run("-j 1 " + first + " " + (dir / "middle.wav").string() + " " + last + " --out-dir " +
                            (dir / "out").string());
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("FAILED: cannot read " + (dir / "middle.wav").string() + ": "), std::string::npos)
        << result.err;
    EXPECT_NE(lastLine(result.err).find("2 of 3 files written, 1 failed"), std::string::npos) << result.err;
    std::set<std::string> written;
    for (const auto& entry : fs::directory_iterator(dir / "out"))
        written.insert(entry.path().filename().string());
    EXPECT_EQ(written, (std::set<std::string>{"first-0-None.wav", "last-0-None.wav"}));
}

TEST_F(RenderTool, MixAndEachFeedAStereoFileAsTheModelDoes)
{
    const std::string input = makeInput("stereo.wav", 2, 44100, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    SF_INFO info;
    const auto stereo = readWithSndfile(input, info);
    std::vector<float> left, right, mean;
    for (std::size_t i = 0; i < stereo.size(); i += 2) {
        left.push_back(stereo[i]);
        right.push_back(stereo[i + 1]);
        // Half the sum, not the sum: 0.5 and -0.25 give 0.125.
        mean.push_back(static_cast<float>((static_cast<double>(stereo[i]) + stereo[i + 1]) / 2));
    }

    const std::string mixed = (dir / "mix.wav").string(), each = (dir / "each.wav").string();
    for (const auto& [mode, output] : {std::pair{"mix", mixed}, std::pair{"each", each}}) {
        // No --block is given, so the match with modelRender depends on the tool's default block
        // being 512.
        const auto result = run(std::string("--program Vexor_DRC --channels-in ") + mode + " " + input + " " + output);
        ASSERT_EQ(result.status, 0) << result.err;
        // Naming a channel mode also silences the warning that a stereo input gets in the batch
        // test.
        EXPECT_EQ(result.err, "") << mode;
    }
    EXPECT_TRUE(sameBits(readWithSndfile(mixed, info), modelRender(mean, 5)));
    EXPECT_EQ(info.channels, 1);

    const auto both = readWithSndfile(each, info);
    ASSERT_EQ(info.channels, 2);
    std::vector<float> got[2];
    for (std::size_t i = 0; i < both.size(); ++i)
        got[i % 2].push_back(both[i]);
    // Each channel is compared with a fresh instance of its own, so state carried from the left
    // channel into the right would show.
    EXPECT_TRUE(sameBits(got[0], modelRender(left, 5)));
    EXPECT_TRUE(sameBits(got[1], modelRender(right, 5)));
}

TEST_F(RenderTool, SaysHowManySamplesAnIntegerFormatClipped)
{
    // Almis keeps 1 kHz and its gain of 2 takes a sine at 0.9 beyond full
    // scale. The float render keeps every sample and so tells which ones the
    // 24-bit FLAC must clip.
    const std::string input = (dir / "loud.wav").string();
    ASSERT_TRUE(writeWithSndfile(input, sine(44100, 1000.0, 44100.0, 0.9), 1, 44100, SF_FORMAT_WAV | SF_FORMAT_FLOAT));
    const std::string floats = (dir / "float.wav").string(), integers = (dir / "int.flac").string();
    const auto kept = run("--stats --program Almis_NoDRC " + input + " " + floats);
    ASSERT_EQ(kept.status, 0) << kept.err;
    EXPECT_EQ(kept.err, "");
    // The float file holds the samples beyond full scale, so none count as clipped even though
    // they exist.
    EXPECT_NE(kept.out.find(" clipped 0 "), std::string::npos) << kept.out;

    SF_INFO info;
    long overs = 0;
    double peak = 0.0;
    for (const float x : readWithSndfile(floats, info)) {
        // The comparison adds 1 for each sample strictly beyond full scale; exactly 1.0 is not
        // counted.
        overs += std::fabs(x) > 1.0f;
        peak = std::max(peak, std::fabs(static_cast<double>(x)));
    }
    // Without a sample beyond full scale the rest of the test would prove nothing.
    ASSERT_GT(overs, 0);
    char expected[256];
    // The expected figures come from the float render, not from constants. A peak of 1.8, for
    // instance, would be reported as 5.11 dB.
    std::snprintf(expected, sizeof expected,
                  "morvox-render: warning: %s: %ld samples beyond full scale were clipped, by up to %.2f dB; "
                  "a float format keeps them",
                  integers.c_str(), overs, 20 * std::log10(peak));

    const auto clipped = run("--stats --program Almis_NoDRC " + input + " " + integers);
    ASSERT_EQ(clipped.status, 0) << clipped.err;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test;
    // more text may follow on the same line.
    EXPECT_EQ(clipped.err.rfind(expected, 0), 0u) << clipped.err;
    EXPECT_EQ(std::count(clipped.err.begin(), clipped.err.end(), '\n'), 1) << clipped.err;
    // The count in the statistics on standard output must agree with the one in the warning.
    EXPECT_NE(clipped.out.find(" clipped " + std::to_string(overs) + " "), std::string::npos) << clipped.out;
    for (const float x : readWithSndfile(integers, info))
        ASSERT_LE(std::fabs(x), 1.0f);
}

}  // namespace
}  // namespace morvox::test

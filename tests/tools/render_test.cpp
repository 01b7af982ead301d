// morvox-render as a user runs it: a round trip on the bundled sample, the
// program list, and clear failures on bad input.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/plugin_fixture.h"
#include "tests/tools/read_audio.h"

namespace morvox::test {
namespace {

namespace fs = std::filesystem;

struct Result {
    int status;
    std::string out;
    std::string err;
};

class RenderTool : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() /
              ("morvox-render-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    Result run(const std::string& arguments) const
    {
        const std::string out = (dir / "stdout.txt").string(), err = (dir / "stderr.txt").string();
        const std::string command =
            std::string(MORVOX_RENDER_PATH) + " " + arguments + " >" + out + " 2>" + err + " </dev/null";
        const int status = std::system(command.c_str());
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(out), slurp(err)};
    }

    static std::string slurp(const std::string& path)
    {
        std::ifstream file(path);
        return std::string(std::istreambuf_iterator<char>(file), {});
    }

    fs::path dir;
};

TEST_F(RenderTool, RendersTheBundledSampleExactlyAsAHostWould)
{
    const std::string output = (dir / "tikku.wav").string();
    const auto result = run("--program Tikku_DRC --block 300 --channels 2 " + std::string(MORVOX_VOICE_SAMPLE) +
                            " " + output);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_FALSE(fs::exists(output + ".partial"));

    SF_INFO inputInfo, outputInfo;
    const auto input = readWithSndfile(MORVOX_VOICE_SAMPLE, inputInfo);
    const auto rendered = readWithSndfile(output, outputInfo);
    ASSERT_EQ(outputInfo.channels, 2);
    ASSERT_EQ(outputInfo.samplerate, inputInfo.samplerate);
    ASSERT_EQ(outputInfo.frames, inputInfo.frames);
    EXPECT_EQ(outputInfo.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);

    // The same render in process, through the same binary interface.
    auto plugin = openInstance();
    plugin->setProgram(7);
    std::vector<float> out0(input.size()), out1(input.size());
    for (std::size_t done = 0; done < input.size(); done += 300) {
        const int n = static_cast<int>(std::min<std::size_t>(300, input.size() - done));
        plugin->processReplacing(input.data() + done, out0.data() + done, out1.data() + done, n);
    }
    for (std::size_t i = 0; i < input.size(); ++i) {
        ASSERT_EQ(std::memcmp(&rendered[2 * i], &out0[i], sizeof(float)), 0) << i;
        ASSERT_EQ(std::memcmp(&rendered[2 * i + 1], &out1[i], sizeof(float)), 0) << i;
    }
}

TEST_F(RenderTool, WritesOtherFormatsByExtension)
{
    for (const char* name : {"a.flac", "b.aiff", "c.ogg"}) {
        const auto result = run("--program 4 --stats " + std::string(MORVOX_VOICE_SAMPLE) + " " + (dir / name).string());
        ASSERT_EQ(result.status, 0) << name << ": " << result.err;
        EXPECT_NE(result.out.find("Just_DRC"), std::string::npos) << result.out;
        EXPECT_NE(result.out.find("dBFS"), std::string::npos) << result.out;
        SF_INFO info;
        EXPECT_FALSE(readWithSndfile((dir / name).string(), info).empty()) << name;
    }
}

TEST_F(RenderTool, ListsPrograms)
{
    const auto result = run("--list-programs");
    ASSERT_EQ(result.status, 0) << result.err;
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
    struct Case {
        std::string arguments;
        std::string message;
    };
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
    };
    for (const auto& c : cases) {
        const auto result = run(c.arguments);
        EXPECT_NE(result.status, 0) << c.arguments;
        EXPECT_NE(result.err.find("morvox-render: "), std::string::npos) << c.arguments << ": " << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << c.arguments << ": " << result.err;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        EXPECT_FALSE(fs::exists(output)) << c.arguments;
        EXPECT_FALSE(fs::exists(output + ".partial")) << c.arguments;
    }
}

}  // namespace
}  // namespace morvox::test

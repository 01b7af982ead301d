// morvox-render: renders an audio file through a VST 2 plug-in (by default
// the Morvox plug-in built next to it), loading it through its entry point
// and driving it exactly as a host does.
//
// The first channel of the input feeds the plug-in in host blocks; the
// plug-in's first output (or its first two, with --channels 2) is written at
// the input's own sample rate. Audio files are read and written through
// tools/render/audio_file.h: with libsndfile every format it knows works, a
// build without it reads WAV and writes float WAV. The output is written under
// a temporary name and renamed only when complete.
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/host/plugin_host.h"
#include "tools/host/plugin_path.h"
#include "tools/render/audio_file.h"

namespace {

constexpr const char* kUsage =
    "usage: morvox-render [options] INPUT OUTPUT\n"
    "       morvox-render [--plugin PATH] --list-programs\n"
    "Renders the first channel of INPUT through the plug-in into OUTPUT.\n"
    "options:\n"
    "  --program P      program index (0..7) or name (default 0)\n"
    "  --block N        host block size in samples (default 512)\n"
    "  --channels 1|2   channels written to OUTPUT (default 1)\n"
    "  --plugin PATH    VST 2 plug-in to load (default: morvox built next to this tool)\n"
    "  --stats          print the program, peak and RMS of the result (dBFS)\n"
    "  --list-programs  print the plug-in's programs and exit\n"
    "OUTPUT's format follows its extension (%s).\n";

#if defined(MORVOX_RENDER_SNDFILE)
constexpr const char* kFormats = "wav, flac, aiff, ogg, raw, ...";
#else
constexpr const char* kFormats = "wav or raw: this build reads and writes WAV only";
#endif

struct Options {
    std::string plugin;
    std::string program = "0";
    int block = 512;
    int channels = 1;
    bool stats = false;
    bool listPrograms = false;
    std::string input;
    std::string output;
};

[[noreturn]] void fail(const std::string& message, int status = 1)
{
    std::fprintf(stderr, "morvox-render: %s\n", message.c_str());
    std::exit(status);
}

bool parseInt(const std::string& text, long& value)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtol(text.c_str(), &end, 10);
    return errno == 0 && *end == 0;
}

Options parseOptions(int argc, char** argv)
{
    Options options;
    options.plugin = morvox::host::defaultPluginPath();
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                fail(arg + " needs a value", 2);
            return argv[++i];
        };
        long number = 0;
        if (arg == "--help" || arg == "-h") {
            std::printf(kUsage, kFormats);
            std::exit(0);
        } else if (arg == "--plugin") {
            options.plugin = value();
        } else if (arg == "--program") {
            options.program = value();
        } else if (arg == "--block") {
            if (!parseInt(value(), number) || number < 1 || number > 1 << 20)
                fail("--block wants a number of samples from 1 to 1048576", 2);
            options.block = static_cast<int>(number);
        } else if (arg == "--channels") {
            if (!parseInt(value(), number) || (number != 1 && number != 2))
                fail("--channels wants 1 or 2", 2);
            options.channels = static_cast<int>(number);
        } else if (arg == "--stats") {
            options.stats = true;
        } else if (arg == "--list-programs") {
            options.listPrograms = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            fail("unknown option " + arg + " (see --help)", 2);
        } else {
            positional.push_back(arg);
        }
    }
    if (options.listPrograms) {
        if (!positional.empty())
            fail("--list-programs takes no files", 2);
        return options;
    }
    if (positional.size() != 2)
        fail("need an INPUT and an OUTPUT file (see --help)", 2);
    options.input = positional[0];
    options.output = positional[1];
    return options;
}

int selectProgram(const morvox::host::PluginInstance& plugin, const std::string& wanted)
{
    const auto names = plugin.programNames();
    long index = 0;
    if (parseInt(wanted, index)) {
        if (index < 0 || index >= static_cast<long>(names.size()))
            fail("no program " + wanted + ": the plug-in has programs 0 to " + std::to_string(names.size() - 1));
        return static_cast<int>(index);
    }
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == wanted)
            return static_cast<int>(i);
    std::string known;
    for (const auto& name : names)
        known += (known.empty() ? "" : ", ") + name;
    fail("no program named \"" + wanted + "\" (programs: " + known + ")");
}

double toDbfs(double value) { return value > 0.0 ? 20.0 * std::log10(value) : -INFINITY; }

class ProgressBar {
public:
    explicit ProgressBar(std::int64_t total) : total_(total), enabled_(isatty(STDERR_FILENO) && total > 0) {}
    void update(std::int64_t done)
    {
        if (!enabled_)
            return;
        const int percent = static_cast<int>(done * 100 / total_);
        if (percent == shown_)
            return;
        shown_ = percent;
        const int filled = percent * 30 / 100;
        std::fprintf(stderr, "\r[%.*s%*s] %3d%%", filled, "##############################", 30 - filled, "",
                     percent);
        std::fflush(stderr);
    }
    void finish()
    {
        if (enabled_)
            std::fputs("\r\033[K", stderr);
    }

private:
    std::int64_t total_;
    bool enabled_;
    int shown_ = -1;
};

}  // namespace

int main(int argc, char** argv)
{
    const Options options = parseOptions(argc, argv);

    morvox::host::PluginLibrary library(options.plugin);
    if (!library.ok())
        fail("cannot load plug-in: " + library.error());
    AEffect* effect = library.instantiate();
    if (!effect)
        fail("the plug-in " + options.plugin + " refused to start");
    morvox::host::PluginInstance plugin(effect);
    if (effect->magic != kEffectMagic || effect->numOutputs < 1 || effect->numInputs < 1)
        fail(options.plugin + " is not a usable VST 2 effect");
    plugin.dispatch(effOpen);

    if (options.listPrograms) {
        const auto names = plugin.programNames();
        for (std::size_t i = 0; i < names.size(); ++i)
            std::printf("%zu %s\n", i, names[i].c_str());
        return 0;
    }

    const int program = selectProgram(plugin, options.program);

    std::string why;
    auto input = morvox::render::AudioReader::open(options.input, why);
    if (!input)
        fail("cannot read " + options.input + ": " + why);
    const auto inputInfo = input->info();

    // Write next to the destination, then rename: a failed render never
    // leaves a partial file under the output's name.
    const std::string partial = options.output + ".partial";
    auto output = morvox::render::AudioWriter::create(partial, options.output, inputInfo.sampleRate,
                                                      options.channels, why);
    if (!output) {
        std::remove(partial.c_str());
        // A name without a known extension comes back as a whole sentence.
        fail(why.rfind("cannot", 0) == 0 ? why : "cannot write " + options.output + ": " + why);
    }
    auto abandon = [&](const std::string& message) {
        output.reset();
        std::remove(partial.c_str());
        fail(message);
    };

    plugin.dispatch(effSetSampleRate, 0, 0, nullptr, static_cast<float>(inputInfo.sampleRate));
    plugin.dispatch(effSetBlockSize, 0, options.block);
    plugin.setProgram(program);
    const std::string programName = plugin.programName();
    plugin.resume();

    const int block = options.block;
    const int fileChannels = inputInfo.channels;
    std::vector<float> interleaved(static_cast<std::size_t>(block) * fileChannels);
    std::vector<float> mono(static_cast<std::size_t>(block)), out0(mono.size()), out1(mono.size());
    std::vector<float> written(static_cast<std::size_t>(block) * options.channels);
    ProgressBar progress(inputInfo.frames);
    double peak = 0.0, sumSquares = 0.0;
    std::int64_t done = 0;
    for (;;) {
        const std::int64_t got = input->read(interleaved.data(), block);
        if (got <= 0)
            break;
        const int n = static_cast<int>(got);
        for (int i = 0; i < n; ++i)
            mono[i] = interleaved[static_cast<std::size_t>(i) * fileChannels];
        plugin.processReplacing(mono.data(), out0.data(), out1.data(), n);
        for (int i = 0; i < n; ++i) {
            peak = std::fmax(peak, std::fabs(static_cast<double>(out0[i])));
            sumSquares += static_cast<double>(out0[i]) * out0[i];
            written[static_cast<std::size_t>(i) * options.channels] = out0[i];
            if (options.channels == 2)
                written[static_cast<std::size_t>(i) * 2 + 1] = out1[i];
        }
        if (!output->write(written.data(), n))
            abandon("cannot write " + options.output + ": " + output->error());
        done += n;
        progress.update(done);
    }
    progress.finish();
    if (const auto error = input->error(); !error.empty())
        abandon("cannot read " + options.input + ": " + error);
    plugin.suspend();
    input.reset();
    if (!output->close()) {
        std::remove(partial.c_str());
        fail("cannot finish writing " + options.output);
    }
    std::error_code error;
    std::filesystem::rename(partial, options.output, error);
    if (error) {
        std::remove(partial.c_str());
        fail("cannot write " + options.output + ": " + error.message());
    }

    if (options.stats) {
        const double rms = done > 0 ? std::sqrt(sumSquares / static_cast<double>(done)) : 0.0;
        std::printf("%-12s peak %7.2f dBFS  RMS %7.2f dBFS  %s\n", programName.c_str(), toDbfs(peak),
                    toDbfs(rms), options.output.c_str());
    }
    return 0;
}

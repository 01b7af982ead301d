// morvox-render: renders audio files through a VST 2 plug-in (by default the
// Morvox plug-in built next to it), loading it through its entry point and
// driving it exactly as a host does.
//
// Two forms: INPUT OUTPUT renders one file under the given name; INPUT...
// --out-dir DIR renders every input through every chosen program into DIR,
// several files at once on worker threads (render_job.h). Before anything is
// read or written the tool makes sure that no output is one of the inputs
// (file_identity.h) and that no two outputs share a name. Audio files are
// read and written through audio_file.h: with libsndfile every format it
// knows works, a build without it reads WAV and writes float WAV.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "engine/product.h"
#include "tools/host/plugin_host.h"
#include "tools/host/plugin_path.h"
#include "tools/render/audio_file.h"
#include "tools/render/file_identity.h"
#include "tools/render/render_console.h"
#include "tools/render/render_job.h"

namespace {

namespace fs = std::filesystem;
using morvox::render::ChannelMode;
using morvox::render::RenderJob;

// Also a printf format: it takes the processor count for %u and then kFormats for %s, in that
// order. A literal percent sign added to the text has to be doubled.
constexpr const char* kUsage = "usage: morvox-render [options] INPUT OUTPUT\n"
                               "       morvox-render [options] INPUT... --out-dir DIR\n"
                               "       morvox-render [--plugin PATH] --list-programs\n"
                               "Renders INPUT through the plug-in into OUTPUT, or every INPUT through every\n"
                               "chosen program into DIR under the name STEM-INDEX-PROGRAM.EXT: STEM is the\n"
                               "input's name without its extension, INDEX and PROGRAM the program's number\n"
                               "and name (characters a file name cannot hold become _), EXT the --format.\n"
                               "options:\n"
                               "  --program LIST   program indexes (0..7) or names, separated by commas, or all\n"
                               "                   (default 0; the INPUT OUTPUT form takes one)\n"
                               "  --out-dir DIR    write into DIR, made if missing\n"
                               "  --format EXT     format of the files written into DIR (default: each input's)\n"
                               "  -j, --jobs N     files rendered at once, each by its own plug-in instance\n"
                               "                   (default: the number of processors, %u here)\n"
                               "  --channels-in first|mix|each\n"
                               "                   what an input with several channels feeds the plug-in: the\n"
                               "                   first channel (default, as a VST 2 host does), the mean of\n"
                               "                   all channels, or each channel through its own instance into\n"
                               "                   an output with as many channels\n"
                               "  --channels 1|2   outputs of the plug-in written (default 1; not with each)\n"
                               "  --block N        host block size in samples (default 512)\n"
                               "  --plugin PATH    VST 2 plug-in to load (default: morvox built next to this tool)\n"
                               "  --stats          print each output's program, peak and RMS (dBFS) and how many\n"
                               "                   samples its format clipped\n"
                               "  --list-programs  print the plug-in's programs and exit\n"
                               "  --version        print the version and exit\n"
                               "  --               what follows are files, even when it begins with -\n"
                               "Formats follow the extension:\n"
                               "  %s\n"
                               "Where a format stores integers, samples beyond full scale are clipped and a\n"
                               "warning says how many; nothing is normalised. An output that is the same\n"
                               "file as an input is refused; an existing output is replaced only once the new\n"
                               "file is complete. On a terminal a progress bar shows files, seconds of audio\n"
                               "and time left; otherwise the batch form prints a line per file. A file that\n"
                               "fails is reported and the others go on. Exit status: 0 all written, 1 a file\n"
                               "failed, 2 bad command line, 130 interrupted (unfinished files are removed).\n";

#if defined(MORVOX_RENDER_SNDFILE)
constexpr const char* kFormats =
    "wav, aiff, raw (32-bit float), flac (24-bit integers), ogg, and the others of libsndfile";
#else
constexpr const char* kFormats = "wav or raw, 32-bit float (this build reads WAV only)";
#endif

// These two and fail()'s default of 1 are the exit statuses that the usage text promises.
constexpr int kUsageError = 2;
// 128 plus 2, the number of SIGINT, as shells report a program ended by it. SIGTERM leads to the
// same status here.
constexpr int kInterrupted = 130;

// parseOptions() leaves one of three shapes: listPrograms set and no files, outDir with at least
// one input, or an empty outDir with exactly one input and an output.
struct Options {
    std::string plugin;
    std::string programs = "0";
    morvox::render::RenderSettings settings;
    bool channelsInGiven = false;
    int workers = 0;
    bool stats = false;
    bool listPrograms = false;
    std::string outDir;  // empty: the INPUT OUTPUT form
    std::string format;  // extension without the dot, or empty
    std::vector<std::string> inputs;
    std::string output;  // the INPUT OUTPUT form
};

// std::exit does not unwind the stack, so local objects in the callers, such as a loaded library
// or an open instance, are not destroyed on this path.
[[noreturn]] void fail(const std::string& message, int status = 1)
{
    std::fprintf(stderr, "morvox-render: %s\n", message.c_str());
    std::exit(status);
}

// Takes the whole text or nothing: "12" passes, "12x" and a number too large for long do not.
// selectPrograms() relies on the refusal to tell names from indexes.
bool parseInt(const std::string& text, long& value)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    // strtol sets errno on overflow but never clears it, so an old value would look like a
    // failure.
    errno = 0;
    value = std::strtol(text.c_str(), &end, 10);
    return errno == 0 && *end == 0;
}

unsigned processorCount()
{
    // hardware_concurrency() may answer 0 when the count is unknown.
    return std::max(1u, std::thread::hardware_concurrency());
}

// Goes through the arguments once, checking each value by itself, and only then checks how the
// options and files fit together. Options may therefore stand before, between or after the files.
// A bad command line ends the tool through fail().
Options parseOptions(int argc, char** argv)
{
    Options options;
    options.plugin = morvox::host::defaultPluginPath();
    options.workers = static_cast<int>(processorCount());
    std::vector<std::string> files;
    bool onlyFiles = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Moves `i` on to the value it returns, so a branch must call it no more than once per
        // option.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                fail(arg + " needs a value", kUsageError);
            return argv[++i];
        };
        long number = 0;
        // A lone "-" and an empty argument count as files, as does everything after "--".
        if (onlyFiles || arg == "-" || arg.empty() || arg[0] != '-') {
            files.push_back(arg);
        } else if (arg == "--") {
            onlyFiles = true;
        } else if (arg == "--help" || arg == "-h") {
            std::printf(kUsage, processorCount(), kFormats);
            std::exit(0);
        } else if (arg == "--version") {
            std::printf("morvox-render %s\n", morvox::product::kVersion);
            std::exit(0);
        } else if (arg == "--plugin") {
            options.plugin = value();
        } else if (arg == "--program") {
            options.programs = value();
        } else if (arg == "--out-dir") {
            options.outDir = value();
            if (options.outDir.empty())
                fail("--out-dir needs a folder", kUsageError);
        } else if (arg == "--format") {
            options.format = value();
            // ".wav" and "wav" mean the same; outputName() adds the dot itself.
            if (!options.format.empty() && options.format[0] == '.')
                options.format.erase(0, 1);
            std::string why;
            if (options.format.empty() || !morvox::render::AudioWriter::knowsFormat("x." + options.format, why))
                fail("--format " + options.format + ": this build does not write that format", kUsageError);
        } else if (arg == "-j" || arg == "--jobs" || arg.rfind("-j", 0) == 0) {
            // "-j8" carries its number in the same argument and gives "8"; "-j" and "--jobs" take
            // the next one.
            const std::string text = arg.size() > 2 && arg[1] == 'j' ? arg.substr(2) : value();
            if (!parseInt(text, number) || number < 1 || number > 1024)
                fail("-j wants a number of files at once from 1 to 1024", kUsageError);
            options.workers = static_cast<int>(number);
        } else if (arg == "--block") {
            if (!parseInt(value(), number) || number < 1 || number > 1 << 20)
                fail("--block wants a number of samples from 1 to 1048576", kUsageError);
            options.settings.block = static_cast<int>(number);
        } else if (arg == "--channels") {
            if (!parseInt(value(), number) || (number != 1 && number != 2))
                fail("--channels wants 1 or 2", kUsageError);
            options.settings.outputChannels = static_cast<int>(number);
        } else if (arg == "--channels-in") {
            const std::string mode = value();
            if (mode == "first")
                options.settings.channelsIn = ChannelMode::First;
            else if (mode == "mix")
                options.settings.channelsIn = ChannelMode::Mix;
            else if (mode == "each")
                options.settings.channelsIn = ChannelMode::Each;
            else
                fail("--channels-in wants first, mix or each", kUsageError);
            // Set even for "first": whoever names the mode has made a choice, and main() then
            // leaves out its warning about unused channels.
            options.channelsInGiven = true;
        } else if (arg == "--stats") {
            options.stats = true;
        } else if (arg == "--list-programs") {
            options.listPrograms = true;
        } else {
            fail("unknown option " + arg + " (see --help)", kUsageError);
        }
    }
    // Returns before the file counts are checked, because listing needs neither an input nor an
    // output.
    if (options.listPrograms) {
        if (!files.empty())
            fail("--list-programs takes no files", kUsageError);
        return options;
    }
    // Checked after the loop because the two options may come in either order.
    if (options.settings.channelsIn == ChannelMode::Each && options.settings.outputChannels != 1)
        fail("--channels 2 does not go with --channels-in each (each input channel gives one output channel)",
             kUsageError);
    if (!options.outDir.empty()) {
        if (files.empty())
            fail("need at least one INPUT file for --out-dir (see --help)", kUsageError);
        options.inputs = files;
        return options;
    }
    // Told apart from too few files so that the message can point to --out-dir.
    if (files.size() > 2)
        fail("several inputs need --out-dir DIR (see --help)", kUsageError);
    if (files.size() != 2)
        fail("need an INPUT and an OUTPUT file (see --help)", kUsageError);
    if (!options.format.empty())
        fail("--format goes with --out-dir; OUTPUT's own extension picks its format", kUsageError);
    options.inputs = {files[0]};
    options.output = files[1];
    return options;
}

/// The programs that `wanted` names: "all", one index or name, or a list of
/// them separated by commas, each program once, in the order given.
std::vector<int> selectPrograms(const std::vector<std::string>& names, const std::string& wanted)
{
    std::vector<int> programs;
    if (wanted == "all") {
        for (std::size_t i = 0; i < names.size(); ++i)
            programs.push_back(static_cast<int>(i));
        return programs;
    }
    std::vector<std::string> items;
    // The whole text is tried as one name before it is split, otherwise a program whose name has a
    // comma could not be chosen.
    if (std::find(names.begin(), names.end(), wanted) != names.end()) {
        items = {wanted};  // a name that holds a comma
    } else {
        for (std::size_t start = 0;;) {
            const std::size_t comma = wanted.find(',', start);
            // For "0,3" the first comma is at 1 and cuts out "0", then the search goes on from 2
            // and finds none. The count is then huge, and substr cuts it to the rest, "3".
            items.push_back(wanted.substr(start, comma - start));
            if (comma == std::string::npos)
                break;
            start = comma + 1;
        }
    }
    for (const auto& item : items) {
        long index = 0;
        // A number is read as an index before names are looked at, so a program whose name is
        // itself a number is chosen by its index.
        if (parseInt(item, index)) {
            if (index < 0 || index >= static_cast<long>(names.size()))
                fail("no program " + item + ": the plug-in has programs 0 to " + std::to_string(names.size() - 1));
        } else {
            const auto found = std::find(names.begin(), names.end(), item);
            if (found == names.end()) {
                std::string known;
                for (const auto& name : names)
                    known += (known.empty() ? "" : ", ") + name;
                fail("no program named \"" + item + "\" (programs: " + known + ")");
            }
            index = static_cast<long>(found - names.begin());
        }
        // A repeat would give two jobs with the same output name. "2,0,2" becomes 2, 0.
        if (std::find(programs.begin(), programs.end(), index) == programs.end())
            programs.push_back(static_cast<int>(index));
    }
    return programs;
}

/// `name` with the characters that a file name cannot hold on common
/// systems replaced by '_'.
std::string fileNameSafe(std::string name)
{
    // Works byte by byte and leaves bytes from 0x80 up alone, so UTF-8 names survive. "A/B: C"
    // becomes "A_B_ C".
    for (auto& c : name)
        if (static_cast<unsigned char>(c) < 0x20 || std::string_view("/\\:*?\"<>|").find(c) != std::string_view::npos)
            c = '_';
    return name;
}

/// DIR/STEM-INDEX-PROGRAM.EXT for one input and program.
std::string outputName(const Options& options, const std::string& input, int program, const std::string& name)
{
    // With --out-dir out and --format wav, the input in/take.flac and program 3 named "A/B" give
    // out/take-3-A_B.wav. Only the last extension is dropped, and the input's folder plays no
    // part, which is how two inputs can end up with one name.
    const fs::path path(input);
    const std::string extension = options.format.empty() ? path.extension().string() : "." + options.format;
    const std::string file =
        path.stem().string() + "-" + std::to_string(program) + "-" + fileNameSafe(name) + extension;
    return (fs::path(options.outDir) / file).string();
}

/// Refuses (before anything is read or written) a run in which an output is
/// one of the inputs, under whatever name, or two outputs share one name.
void refuseClashes(const std::vector<std::string>& inputs, const std::vector<RenderJob>& jobs)
{
    // Inputs are compared by identity, which needs an existing file. An input that cannot be
    // examined is left out here, and if the same file is listed twice the first name stays for the
    // message.
    std::unordered_map<morvox::render::FileIdentity, std::size_t, morvox::render::FileIdentityHash> inputIds;
    for (std::size_t i = 0; i < inputs.size(); ++i)
        if (const auto id = morvox::render::fileIdentity(inputs[i]))
            inputIds.emplace(*id, i);
    // Points into `jobs`, which does not change while this runs.
    std::map<std::string, const RenderJob*> outputs;
    for (const auto& job : jobs) {
        // An output that does not exist yet has no identity and cannot be an input.
        if (const auto id = morvox::render::fileIdentity(job.output)) {
            if (const auto found = inputIds.find(*id); found != inputIds.end())
                fail("refusing to write " + job.output + ": it is the input " + inputs[found->second] +
                         " itself; choose another output name or folder",
                     kUsageError);
        }
        // Outputs are compared with each other by name, since they may not exist yet. Normalising
        // works on the text alone: "out/./a.wav" and "out/a.wav" give one key.
        std::string key = fs::path(job.output).lexically_normal().string();
#if defined(_WIN32)
        // Windows file names differ in more than case.
        for (auto& c : key)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
#endif
        // emplace leaves an existing entry alone and hands it back, so `previous` is the earlier
        // job that wants the same name.
        if (const auto [previous, added] = outputs.emplace(key, &job); !added)
            fail(previous->second->input + " and " + job.input + " would both be written to " + job.output +
                     "; rename one or render them in separate runs",
                 kUsageError);
    }
}

// Set by the signal handler and handed to renderBatch(). It is atomic because the handler and the
// rendering both use it.
std::atomic<bool> stopRequested{false};

// Does no more than set the flag and restore the default action, as little else is allowed inside
// a signal handler. Messages and the exit status are left to main().
void onInterrupt(int signal)
{
    stopRequested.store(true);
    std::signal(signal, SIG_DFL);  // a second one ends the tool at once
}

}  // namespace

int main(int argc, char** argv)
{
    const Options options = parseOptions(argc, argv);
    const bool batch = !options.outDir.empty();
    // The single form knows its output name already, so a clash is refused before the plug-in is
    // loaded. The program number 0 only fills the field. Batch names contain program names, so
    // that check has to wait until the plug-in has been asked.
    if (!batch && !options.listPrograms)
        refuseClashes(options.inputs, {RenderJob{options.inputs[0], options.output, 0}});

    morvox::host::PluginLibrary library(options.plugin);
    if (!library.ok())
        fail("cannot load plug-in: " + library.error());
    std::vector<std::string> programNames;
    {
        // A short-lived instance that serves only to check the plug-in and read its program names.
        // The braces end its life before any rendering starts.
        AEffect* effect = library.instantiate();
        if (!effect)
            fail("the plug-in " + options.plugin + " refused to start");
        morvox::host::PluginInstance probe(effect);
        // Checked before the first dispatch. The tool needs at least one input to feed and one
        // output to record.
        if (effect->magic != kEffectMagic || effect->numOutputs < 1 || effect->numInputs < 1)
            fail(options.plugin + " is not a usable VST 2 effect");
        probe.dispatch(effOpen);
        programNames = probe.programNames();
    }
    if (options.listPrograms) {
        for (std::size_t i = 0; i < programNames.size(); ++i)
            std::printf("%zu %s\n", i, programNames[i].c_str());
        return 0;
    }

    // Indexes from here lie within programNames, so the lookups below need no check of their own.
    const std::vector<int> programs = selectPrograms(programNames, options.programs);
    if (!batch && programs.size() != 1)
        fail("the INPUT OUTPUT form renders one program; use --out-dir DIR for several", kUsageError);

    // Every input through every program, input by input.
    std::vector<RenderJob> jobs;
    // Inputs a and b with programs 0 and 2 give a0, a2, b0, b2. The statistics below pair
    // results[i] with jobs[i], so the order matters beyond this loop.
    for (const auto& input : options.inputs)
        for (int program : programs)
            jobs.push_back(
                {input, batch ? outputName(options, input, program, programNames[program]) : options.output, program});
    if (batch) {
        // Comes before the folder is made, so a refused run leaves nothing behind.
        refuseClashes(options.inputs, jobs);
        std::error_code error;
        if (fs::exists(options.outDir, error) && !fs::is_directory(options.outDir, error))
            fail("--out-dir " + options.outDir + " is not a folder", kUsageError);
        // A folder that is already there is no error, and missing parents are made too. The
        // error_code forms report failure in `error` instead of throwing.
        fs::create_directories(options.outDir, error);
        if (error)
            fail("cannot make the folder " + options.outDir + ": " + error.message());
    }

    // A first look at each input: its length for the progress bar, and a
    // word about channels that the plug-in will not hear.
    std::vector<std::string> notes;
    // An input of 480000 frames at 48000 Hz through 3 programs adds 30 seconds. One of unknown
    // length has 0 frames and adds nothing, so the total can be too low.
    double totalSeconds = 0.0;
    for (const auto& input : options.inputs) {
        std::string why;
        const auto reader = morvox::render::AudioReader::open(input, why);
        if (!reader || reader->info().sampleRate <= 0)
            continue;  // its render reports why
        const auto& info = reader->info();
        totalSeconds += static_cast<double>(info.frames) / info.sampleRate * static_cast<double>(programs.size());
        // Collected first and printed through the console, which does not exist yet at this point.
        if (info.channels > 1 && !options.channelsInGiven)
            notes.push_back("warning: " + input + " has " + std::to_string(info.channels) +
                            " channels: only the first is rendered, the other" + (info.channels > 2 ? "s are" : " is") +
                            " left out (--channels-in mix renders their mean, --channels-in each every one)");
    }

    morvox::render::RenderConsole console(jobs, totalSeconds, batch,
                                          batch ? "--format wav" : "an OUTPUT ending in .wav");
    for (const auto& note : notes)
        console.line(note);
    // Installed just before rendering: until here an interrupt has its default effect and ends the
    // tool at once, and from here on it sets stopRequested.
    std::signal(SIGINT, onInterrupt);
    std::signal(SIGTERM, onInterrupt);
    const auto results =
        morvox::render::renderBatch(library, jobs, options.settings, options.workers, console, stopRequested);
    console.clear();

    if (options.stats) {
        for (std::size_t i = 0; i < jobs.size(); ++i) {
            const auto& result = results[i];
            if (!result.ok)
                continue;
            // Root of the mean square: a sum of 2.0 over 8 samples gives 0.5. An output without
            // samples counts as 0 instead of dividing by zero.
            const double rms =
                result.samples > 0 ? std::sqrt(result.sumSquares / static_cast<double>(result.samples)) : 0.0;
            std::printf("%-12s peak %7.2f dBFS  RMS %7.2f dBFS  clipped %lld  %s\n", result.programName.c_str(),
                        morvox::render::toDbfs(result.peak), morvox::render::toDbfs(rms),
                        static_cast<long long>(result.clipped), jobs[i].output.c_str());
        }
    }

    if (!batch) {
        // Asked before `ok`, so that an interrupted render ends with status 130 and not as an
        // ordinary failure.
        if (results[0].interrupted)
            fail("interrupted; " + options.output + " was not written", kInterrupted);
        if (!results[0].ok)
            fail(results[0].error);
        return 0;
    }
    double audioSeconds = 0.0;
    // Only finished files count towards the audio length.
    for (const auto& result : results)
        audioSeconds += result.ok ? result.seconds() : 0.0;
    char figures[96];
    std::snprintf(figures, sizeof figures, "%.1f s of audio in %.2f s", audioSeconds, console.elapsed());
    const std::string written =
        std::to_string(console.written()) + " of " + std::to_string(jobs.size()) + " files written";
    // One interrupted job is enough, and it takes precedence over failures: the status is 130 even
    // if other files failed.
    if (std::any_of(results.begin(), results.end(), [](const auto& result) { return result.interrupted; })) {
        console.line("interrupted: " + written);
        return kInterrupted;
    }
    if (console.failed() > 0) {
        console.line(written + ", " + std::to_string(console.failed()) + " failed: " + figures);
        return 1;
    }
    // Reached only when no job was interrupted and none failed, so the number of jobs is also the
    // number of files written.
    console.line(std::to_string(jobs.size()) + (jobs.size() == 1 ? " file" : " files") + " written: " + figures);
    return 0;
}

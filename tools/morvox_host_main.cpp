// morvox-host: loads a VST 2 plug-in as a host does and shows what a host
// sees of it — the descriptor, the entry point, the programs — and can send
// it dispatcher calls. With --render-script it instead renders a fixed
// session (tools/host/render_script.h) and prints hashes of the output, so
// that two builds of a plug-in can be compared bit for bit.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/product.h"
#include "tools/host/plugin_host.h"
#include "tools/host/plugin_path.h"
#include "tools/host/render_script.h"

namespace {

void usage(FILE* to)
{
    std::fprintf(to,
                 "usage: morvox-host [--plugin PATH] [--entry NAME] [--host-version N]\n"
                 "                   [--dispatch OPCODE[:INDEX[:VALUE]]]...\n"
                 "       morvox-host [--plugin PATH] [--entry NAME] --render-script DUMP\n"
                 "Loads a VST 2 plug-in, prints its descriptor and programs, and sends the\n"
                 "given dispatcher opcodes (decimal) in order, printing each answer.\n"
                 "--entry NAME takes only that symbol as the entry point (default:\n"
                 "VSTPluginMain, else main). --render-script renders the fixed comparison\n"
                 "session, writes both output channels' raw float samples to DUMP and\n"
                 "prints a hash of each step. --version prints the version.\n");
}

// Succeeds only when strtoll took at least one character and stopped at the terminating zero, so
// "2400" passes while "24x" and "" fail. `value` is written even on failure, which is why callers
// test the answer before using it.
bool parseInt(const char* text, long long& value)
{
    char* end = nullptr;
    value = std::strtoll(text, &end, 10);
    return end != text && *end == 0;
}

// Spells a 32-bit code as four characters from the highest byte down: 0x41424344 gives "ABCD". The
// result is four characters long whatever the code.
std::string fourChars(std::int32_t code)
{
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        // The mask drops the sign bits that shifting a negative code to the right brings in.
        const char c = static_cast<char>((code >> shift) & 0xff);
        // Control bytes and bytes from 127 up print as '?', whether plain char is signed or not.
        text += (c >= 32 && c < 127) ? c : '?';
    }
    return text;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string pluginPath = morvox::host::defaultPluginPath();
    std::string entryName;
    std::string scriptDump;
    long long hostVersion = 2400;
    std::vector<std::string> dispatches;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            usage(stdout);
            return 0;
        }
        if (arg == "--version") {
            std::printf("morvox-host %s\n", morvox::product::kVersion);
            return 0;
        }
        // The options below all take a value, so this one check covers each argv[++i]. An option
        // without a value has to be handled above it, as --help and --version are.
        if (i + 1 >= argc) {
            std::fprintf(stderr, "morvox-host: %s needs a value\n", arg.c_str());
            return 2;
        }
        if (arg == "--plugin") {
            pluginPath = argv[++i];
        } else if (arg == "--entry") {
            entryName = argv[++i];
        } else if (arg == "--render-script") {
            scriptDump = argv[++i];
        } else if (arg == "--host-version") {
            if (!parseInt(argv[++i], hostVersion)) {
                std::fprintf(stderr, "morvox-host: --host-version wants a number\n");
                return 2;
            }
        } else if (arg == "--dispatch") {
            // Kept as text here and parsed only when its turn comes, after the plug-in is open.
            dispatches.push_back(argv[++i]);
        } else {
            std::fprintf(stderr, "morvox-host: unknown option %s\n", arg.c_str());
            usage(stderr);
            return 2;
        }
    }

    // Declared before the instance, so it is destroyed after it: the effect comes from this
    // library.
    morvox::host::PluginLibrary library(pluginPath, entryName);
    if (!library.ok()) {
        std::fprintf(stderr, "morvox-host: %s\n", library.error().c_str());
        return 1;
    }
    AEffect* effect = library.instantiate(static_cast<std::intptr_t>(hostVersion));
    if (!effect) {
        std::fprintf(stderr, "morvox-host: %s refused to load (entry point %s returned null)\n", pluginPath.c_str(),
                     library.entryName().c_str());
        return 1;
    }
    morvox::host::PluginInstance instance(effect);
    // The plug-in is opened before either the script or the descriptor output uses it.
    instance.dispatch(effOpen);

    // This branch returns on every path, so a script run prints no descriptor and sends none of
    // the --dispatch requests.
    if (!scriptDump.empty()) {
        // Binary mode keeps Windows from turning sample bytes that look like newlines into two
        // bytes.
        std::FILE* dump = std::fopen(scriptDump.c_str(), "wb");
        if (!dump) {
            std::fprintf(stderr, "morvox-host: cannot write %s\n", scriptDump.c_str());
            return 1;
        }
        const auto result = morvox::host::renderScript(instance, dump);
        // Buffered samples may reach the disk only now, so a full disk can show up here first. The
        // hashes are printed only once the dump has closed without an error.
        if (std::fclose(dump) != 0) {
            std::fprintf(stderr, "morvox-host: cannot write %s\n", scriptDump.c_str());
            return 1;
        }
        std::fputs(morvox::host::formatScriptResult(result).c_str(), stdout);
        return instance.close() == 1 ? 0 : 1;
    }

    std::printf("plugin        %s\n", pluginPath.c_str());
    std::printf("entry point   %s\n", library.entryName().c_str());
    std::printf("magic         0x%08X%s\n", static_cast<unsigned>(effect->magic),
                effect->magic == kEffectMagic ? " (VstP)" : " (not a VST 2 effect)");
    std::printf("uniqueID      0x%08X (%s)\n", static_cast<unsigned>(effect->uniqueID),
                fourChars(effect->uniqueID).c_str());
    std::printf("version       %d\n", effect->version);
    std::printf("VST version   %ld\n", static_cast<long>(instance.dispatch(effGetVstVersion)));
    std::printf("programs      %d\n", effect->numPrograms);
    std::printf("parameters    %d\n", effect->numParams);
    std::printf("inputs        %d\n", effect->numInputs);
    std::printf("outputs       %d\n", effect->numOutputs);
    std::printf("flags         0x%X%s%s\n", static_cast<unsigned>(effect->flags),
                (effect->flags & effFlagsCanMono) ? " CanMono" : "",
                (effect->flags & effFlagsCanReplacing) ? " CanReplacing" : "");
    std::printf("initialDelay  %d\n", effect->initialDelay);
    const auto names = instance.programNames();
    for (std::size_t i = 0; i < names.size(); ++i)
        std::printf("program %zu     %s\n", i, names[i].c_str());

    for (const auto& request : dispatches) {
        // Fields left out stay 0: "7:1" sends opcode 7, index 1, value 0.
        long long fields[3] = {0, 0, 0};
        std::size_t start = 0;
        // For "10:2:5" the start moves from 0 to 3 to 5, cutting out "10", "2" and "5". With a
        // trailing colon, as in "7:", the start equals the length, the part is empty and parseInt
        // refuses it.
        for (int f = 0; f < 3 && start <= request.size(); ++f) {
            const std::size_t colon = request.find(':', start);
            const std::string part =
                request.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
            if (!parseInt(part.c_str(), fields[f])) {
                std::fprintf(stderr, "morvox-host: bad --dispatch %s (want OPCODE[:INDEX[:VALUE]])\n", request.c_str());
                return 2;
            }
            if (colon == std::string::npos)
                break;
            start = colon + 1;
        }
        // Closing goes through close() instead of a plain dispatch, and the run ends here:
        // requests after it are not sent, since there is no open effect left to answer them.
        if (fields[0] == effClose) {
            std::printf("dispatch %s -> %ld\n", request.c_str(), static_cast<long>(instance.close()));
            return 0;
        }
        // Zeroed anew for each request, so text from an earlier answer cannot show up again. An
        // opcode that writes no text leaves text[0] at 0, and the " text: " part is left out.
        char text[256] = {};
        const auto answer =
            instance.dispatch(static_cast<std::int32_t>(fields[0]), static_cast<std::int32_t>(fields[1]),
                              static_cast<std::intptr_t>(fields[2]), text);
        std::printf("dispatch %s -> %ld%s%s\n", request.c_str(), static_cast<long>(answer), text[0] ? " text: " : "",
                    text);
    }
    std::printf("close         %ld\n", static_cast<long>(instance.close()));
    return 0;
}

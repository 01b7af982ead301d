/*
 * Assembles the function tables through which a host drives an instance. Calls that need the
 * instance go through forward, which finds it in plugin_data; those with fixed answers are plain
 * functions that ignore the plug-in pointer. The host starts from the table made by pluginTable
 * and reaches the extension tables by asking for them by id.
 */
#include "plugins/clap/tables.h"

#include <cstring>

#include "plugins/clap/instance.h"
#include "plugins/clap/params.h"
#include "plugins/clap/trampolines.h"

namespace morvox::clap {

namespace {

// Shared by the input and the output port; the direction, passed separately, tells them apart.
constexpr clap_id kMainPort = 0;

std::uint32_t portCount(const clap_plugin*, bool) noexcept
{
    return 1;
}

/// One mono port each way, "In" and "Out", each the other's in-place pair.
bool portInfo(const clap_plugin*, std::uint32_t index, bool isInput, clap_audio_port_info* info) noexcept
{
    if (index != 0 || !info)
        return false;
    // Clears the rest of the name array too, so the host reads no leftover bytes.
    std::memset(info, 0, sizeof *info);
    info->id = kMainPort;
    std::strcpy(info->name, isInput ? "In" : "Out");
    info->flags = CLAP_AUDIO_PORT_IS_MAIN;
    info->channel_count = 1;
    info->port_type = CLAP_PORT_MONO;
    info->in_place_pair = kMainPort;  // the port of the same id on the other side
    return true;
}

constexpr clap_plugin_audio_ports kAudioPorts = {portCount, portInfo};
// Entries are matched by position. Only reading the value and flushing need an instance; the
// others work from constants and their arguments.
constexpr clap_plugin_params kParams = {paramCount,  paramInfo,   forward<&Instance::paramValue>,
                                        valueToText, textToValue, forward<&Instance::flush>};
constexpr clap_plugin_latency kLatency = {forward<&Instance::latency>};
constexpr clap_plugin_state kState = {forward<&Instance::save>, forward<&Instance::load>};

/// A plain lookup of static tables, safe at any time, even before init.
const void* extension(const clap_plugin*, const char* id) noexcept
{
    if (!id)
        return nullptr;
    // Ids are compared by content, since a host's string may sit at another address than the one
    // compiled in here.
    if (std::strcmp(id, CLAP_EXT_AUDIO_PORTS) == 0)
        return &kAudioPorts;
    if (std::strcmp(id, CLAP_EXT_PARAMS) == 0)
        return &kParams;
    if (std::strcmp(id, CLAP_EXT_LATENCY) == 0)
        return &kLatency;
    if (std::strcmp(id, CLAP_EXT_STATE) == 0)
        return &kState;
    return nullptr;
}

void onMainThread(const clap_plugin*) noexcept { }

}  // namespace

// The table holds a bare pointer to `instance`, which the forwarded calls read back, so it must
// not be used once that object is gone.
clap_plugin pluginTable(Instance* instance) noexcept
{
    return {&kDescriptor,
            instance,
            forward<&Instance::init>,
            forward<&Instance::destroy>,
            forward<&Instance::activate>,
            forward<&Instance::deactivate>,
            forward<&Instance::startProcessing>,
            forward<&Instance::stopProcessing>,
            forward<&Instance::reset>,
            forward<&Instance::process>,
            extension,
            onMainThread};
}

}  // namespace morvox::clap

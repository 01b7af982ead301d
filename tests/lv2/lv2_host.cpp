/*
 * Loads an LV2 bundle into a lilv world, finds the plug-in by its URI, reads its presets as lilv
 * states and runs instances of it. The plug-in description belongs to the world, so a world has to
 * outlive the use of what it hands out. An instance connects its control ports once, to its own
 * members, and its audio ports anew at every run.
 */
#include "tests/lv2/lv2_host.h"

#include <lv2/presets/presets.h>

namespace morvox::test {

namespace {

// An id is the table position plus one, since LV2 reserves 0 for a failed mapping: the first URI
// gets 1, the next new one 2, and a repeated URI its earlier id.
LV2_URID mapUri(LV2_URID_Map_Handle handle, const char* uri)
{
    auto& uris = *static_cast<std::vector<std::string>*>(handle);
    for (std::size_t i = 0; i < uris.size(); ++i)
        if (uris[i] == uri)
            return static_cast<LV2_URID>(i + 1);
    uris.emplace_back(uri);
    return static_cast<LV2_URID>(uris.size());
}

void collectPortValue(const char* symbol, void* user, const void* value, uint32_t size, uint32_t)
{
    auto& preset = *static_cast<Lv2Preset*>(user);
    // The size alone decides; the type id is ignored, and a value of another size is left out of
    // the preset.
    if (size == sizeof(float))
        preset.values.emplace_back(symbol, *static_cast<const float*>(value));
}

}  // namespace

Lv2World::Lv2World(const std::string& bundlePath) : world_(lilv_world_new())
{
    map_ = {&uris_, mapUri};
    // lilv resolves the manifest relative to the bundle URI, which therefore must end in a slash.
    // The path must not be empty, because back() reads its last character.
    const std::string folder = bundlePath.back() == '/' ? bundlePath : bundlePath + "/";
    LilvNode* bundle = lilv_new_file_uri(world_, nullptr, folder.c_str());
    lilv_world_load_bundle(world_, bundle);
    lilv_node_free(bundle);
    LilvNode* uri = lilv_new_uri(world_, kLv2Uri);
    plugin_ = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world_), uri);
    lilv_node_free(uri);
}

Lv2World::~Lv2World()
{
    lilv_world_free(world_);
}

std::vector<Lv2Preset> Lv2World::presets()
{
    std::vector<Lv2Preset> found;
    if (!plugin_)
        return found;
    LilvNode* presetClass = lilv_new_uri(world_, LV2_PRESETS__Preset);
    LilvNodes* related = lilv_plugin_get_related(plugin_, presetClass);
    LILV_FOREACH(nodes, i, related)
    {
        const LilvNode* node = lilv_nodes_get(related, i);
        // The manifest usually only points to a preset's data; this loads it, so that the state
        // below can be built from it.
        lilv_world_load_resource(world_, node);
        LilvState* state = lilv_state_new_from_world(world_, &map_, node);
        if (!state)
            continue;
        Lv2Preset preset;
        if (const char* label = lilv_state_get_label(state))
            preset.label = label;
        lilv_state_emit_port_values(state, collectPortValue, &preset);
        found.push_back(preset);
        lilv_state_free(state);
    }
    lilv_nodes_free(related);
    lilv_node_free(presetClass);
    return found;
}

Lv2Instance::Lv2Instance(const Lv2World& world, double rate)
{
    if (!world.plugin())
        return;
    // On failure instance_ stays null, which ok() reports and the destructor checks.
    instance_ = lilv_plugin_instantiate(world.plugin(), rate, nullptr);
    if (!instance_)
        return;
    // The audio ports are connected at each run; the controls live here.
    lilv_instance_connect_port(instance_, 2, &program_);
    lilv_instance_connect_port(instance_, 3, &latency_);
    activate();
}

Lv2Instance::~Lv2Instance()
{
    if (!instance_)
        return;
    deactivate();
    lilv_instance_free(instance_);
}

void Lv2Instance::activate()
{
    // The flag keeps the calls paired, as LV2 requires: a repeated activate or deactivate does not
    // reach the plug-in.
    if (!active_)
        lilv_instance_activate(instance_);
    active_ = true;
}

void Lv2Instance::deactivate()
{
    if (active_)
        lilv_instance_deactivate(instance_);
    active_ = false;
}

void Lv2Instance::run(const float* in, float* out, int n)
{
    // lilv takes a non-const pointer for every port, inputs included.
    lilv_instance_connect_port(instance_, 0, const_cast<float*>(in));
    lilv_instance_connect_port(instance_, 1, out);
    lilv_instance_run(instance_, static_cast<uint32_t>(n));
}

}  // namespace morvox::test

// The C tables a host reads: the descriptor, the plug-in's own table and
// those of its extensions (audio ports, params, latency, state).
#pragma once

#include "engine/product.h"
#include "plugins/clap/clap_interface.h"

namespace morvox::clap {

class Instance;

inline constexpr const char* kFeatures[] = {CLAP_PLUGIN_FEATURE_AUDIO_EFFECT, CLAP_PLUGIN_FEATURE_FILTER,
                                            CLAP_PLUGIN_FEATURE_COMPRESSOR, CLAP_PLUGIN_FEATURE_MONO, nullptr};

inline constexpr clap_plugin_descriptor kDescriptor = {
    kClapVersion, product::kClapId,  product::kName,        product::kVendor, product::kUrl, "",
    "",           product::kVersion, product::kDescription, kFeatures,
};

/// The plug-in table of `instance`.
clap_plugin pluginTable(Instance* instance) noexcept;

}  // namespace morvox::clap

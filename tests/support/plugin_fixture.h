// Shared fixture for tests that drive the built plug-in through its binary
// interface, exactly as a host does.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "tools/host/plugin_host.h"

namespace morvox::test {

/// Path of the plug-in module under test (the build's morvox.so).
inline const char* pluginPath()
{
    return MORVOX_PLUGIN_PATH;
}

/// The library is loaded once per test program.
inline host::PluginLibrary& pluginLibrary()
{
    static host::PluginLibrary library(pluginPath());
    return library;
}

inline std::unique_ptr<host::PluginInstance> openInstance()
{
    AEffect* effect = pluginLibrary().instantiate();
    return effect ? std::make_unique<host::PluginInstance>(effect) : nullptr;
}

class PluginTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pluginLibrary().ok()) << pluginLibrary().error();
        plugin = openInstance();
        ASSERT_NE(plugin, nullptr);
    }

    std::unique_ptr<host::PluginInstance> plugin;
};

}  // namespace morvox::test

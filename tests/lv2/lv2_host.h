// A small LV2 host on lilv, for tests: it loads the bundle from the build
// tree the way LV2 hosts find plug-ins (a lilv world, the bundle's
// manifest), instantiates the plug-in and drives it through LV2's C
// interface, and reads the bundle's presets as hosts do (lilv states).
#pragma once

#include <lilv/lilv.h>
#include <lv2/urid/urid.h>

#include <memory>
#include <string>
#include <vector>

namespace morvox::test {

/// The plug-in's URI, as the bundle declares it.
inline constexpr char kLv2Uri[] = "https://morvox.dev/lv2/morvox";

struct Lv2Preset {
    std::string label;
    /// (port symbol, value) pairs the preset sets.
    std::vector<std::pair<std::string, float>> values;
};

/// A lilv world holding the bundle at `bundlePath` (a folder).
class Lv2World {
public:
    explicit Lv2World(const std::string& bundlePath = MORVOX_LV2_BUNDLE);
    ~Lv2World();
    Lv2World(const Lv2World&) = delete;
    Lv2World& operator=(const Lv2World&) = delete;

    /// The plug-in, or null when the bundle did not load.
    const LilvPlugin* plugin() const { return plugin_; }
    LilvWorld* world() const { return world_; }
    std::vector<Lv2Preset> presets();

private:
    LilvWorld* world_;
    const LilvPlugin* plugin_ = nullptr;
    std::vector<std::string> uris_;  // the URID map's table: id - 1 -> URI
    LV2_URID_Map map_{};
};

/// One instance, with its two control ports held here.
class Lv2Instance {
public:
    Lv2Instance(const Lv2World& world, double rate);
    ~Lv2Instance();
    Lv2Instance(const Lv2Instance&) = delete;
    Lv2Instance& operator=(const Lv2Instance&) = delete;

    bool ok() const { return instance_ != nullptr; }
    /// Activates on construction; these are the host's later calls.
    void activate();
    void deactivate();
    /// The value on the `program` port from the next run on.
    void setProgramPort(float value) { program_ = value; }
    float latencyPort() const { return latency_; }
    /// One run call of n samples; `in` and `out` may be the same buffer.
    void run(const float* in, float* out, int n);

private:
    LilvInstance* instance_ = nullptr;
    bool active_ = false;
    float program_ = 0.0f;
    float latency_ = -1.0f;
};

}  // namespace morvox::test

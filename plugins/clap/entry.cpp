// The module: clap_entry, the one symbol morvox.clap exports, and the
// plug-in factory behind it, which makes instances (instance.h).
#include <atomic>
#include <cstring>
#include <new>

#include "engine/product.h"
#include "plugins/clap/clap_interface.h"
#include "plugins/clap/instance.h"
#include "plugins/clap/tables.h"
#include "plugins/common/module_export.h"

namespace morvox::clap {

namespace {

/// init calls less deinit calls: the factory answers only while the module
/// is initialised. init and deinit never run concurrently with any other
/// call into the module; the count is atomic for the factory's readers.
std::atomic<int> initCount{0};

bool entryInit(const char*) noexcept
{
    initCount.fetch_add(1, std::memory_order_acq_rel);
    return true;
}

void entryDeinit() noexcept
{
    int count = initCount.load(std::memory_order_acquire);
    while (count > 0 && !initCount.compare_exchange_weak(count, count - 1, std::memory_order_acq_rel)) {
    }
}

bool initialised() noexcept
{
    return initCount.load(std::memory_order_acquire) > 0;
}

std::uint32_t factoryCount(const clap_plugin_factory*) noexcept
{
    return initialised() ? 1 : 0;
}

const clap_plugin_descriptor* factoryDescriptor(const clap_plugin_factory*, std::uint32_t index) noexcept
{
    return initialised() && index == 0 ? &kDescriptor : nullptr;
}

const clap_plugin* factoryCreate(const clap_plugin_factory*, const clap_host* host, const char* id) noexcept
{
    if (!initialised() || !host || !clapVersionIsCompatible(host->clap_version) || !id ||
        std::strcmp(id, product::kClapId) != 0)
        return nullptr;
    // The host is not called here; init asks for its extensions.
    Instance* instance = new (std::nothrow) Instance(host);
    return instance ? instance->plugin() : nullptr;
}

constexpr clap_plugin_factory kFactory = {factoryCount, factoryDescriptor, factoryCreate};

const void* entryFactory(const char* id) noexcept
{
    return initialised() && id && std::strcmp(id, CLAP_PLUGIN_FACTORY_ID) == 0 ? &kFactory : nullptr;
}

}  // namespace

}  // namespace morvox::clap

// A constant object with C linkage: `extern` keeps it external (a const
// at namespace scope would otherwise be internal and vanish).
extern "C" MORVOX_EXPORT const morvox::clap::clap_plugin_entry clap_entry = {
    morvox::clap::kClapVersion,
    morvox::clap::entryInit,
    morvox::clap::entryDeinit,
    morvox::clap::entryFactory,
};

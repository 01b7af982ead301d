// The module's entry points and its factory: one audio effect class,
// "Morvox", whose instances are Plugin objects (morvox_vst3.h). The module
// exports GetPluginFactory and, on Linux, ModuleEntry and ModuleExit, on
// Windows InitDll and ExitDll (exports.map, morvox.def), nothing else.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/product.h"
#include "plugins/common/module_export.h"
#include "plugins/vst3/morvox_vst3.h"

namespace morvox::vst3 {

namespace {

/// Where hosts file the plug-in: an effect for voices, which filters and
/// evens out loudness, on one channel.
constexpr char kSubCategories[] = "Fx|Vocals|Filter|Dynamics|Mono";
/// The version of the interface whose rules Morvox follows.
constexpr char kInterfaceVersion[] = "VST 3.7.14";

template <std::size_t N>
void copyBytes(const char* text, char (&field)[N]) noexcept
{
    std::size_t i = 0;
    for (; text[i] != '\0' && i < N - 1; ++i)
        field[i] = text[i];
    std::memset(field + i, 0, N - i);
}

template <std::size_t N>
void copyWide(const char* text, char16_t (&field)[N]) noexcept
{
    copyText(text, field, static_cast<int>(N));
}

/// The factory lives as long as the module; its count only tells callers
/// how many references are out.
class Factory final : public IPluginFactory3 {
public:
    tresult queryInterface(const char* iid, void** object) override
    {
        if (!object)
            return kInvalidArgument;
        *object = nullptr;
        if (!iid)
            return kNoInterface;
        if (!sameUid(iid, kFUnknownIid) && !sameUid(iid, kIPluginFactoryIid) && !sameUid(iid, kIPluginFactory2Iid) &&
            !sameUid(iid, kIPluginFactory3Iid))
            return kNoInterface;
        addRef();
        *object = this;
        return kResultOk;
    }
    uint32 addRef() override { return references_.fetch_add(1, std::memory_order_relaxed) + 1; }
    uint32 release() override
    {
        uint32 count = references_.load(std::memory_order_relaxed);
        while (count > 0 && !references_.compare_exchange_weak(count, count - 1, std::memory_order_relaxed)) {
        }
        return count > 0 ? count - 1 : 0;
    }

    tresult getFactoryInfo(PFactoryInfo* info) override
    {
        if (!info)
            return kInvalidArgument;
        copyBytes(product::kVendor, info->vendor);
        copyBytes(product::kUrl, info->url);
        copyBytes("", info->email);
        info->flags = kFactoryUnicode;
        return kResultOk;
    }

    int32 countClasses() override { return 1; }

    tresult getClassInfo(int32 index, PClassInfo* info) override
    {
        if (!info || index != 0)
            return kInvalidArgument;
        std::memcpy(info->cid, classId().bytes, 16);
        info->cardinality = kManyInstances;
        copyBytes(kAudioEffectClass, info->category);
        copyBytes(product::kName, info->name);
        return kResultOk;
    }

    tresult getClassInfo2(int32 index, PClassInfo2* info) override
    {
        if (!info || index != 0)
            return kInvalidArgument;
        std::memcpy(info->cid, classId().bytes, 16);
        info->cardinality = kManyInstances;
        copyBytes(kAudioEffectClass, info->category);
        copyBytes(product::kName, info->name);
        info->classFlags = 0;  // processor and controller are one object
        copyBytes(kSubCategories, info->subCategories);
        copyBytes(product::kVendor, info->vendor);
        copyBytes(product::kVersion, info->version);
        copyBytes(kInterfaceVersion, info->sdkVersion);
        return kResultOk;
    }

    tresult getClassInfoUnicode(int32 index, PClassInfoW* info) override
    {
        if (!info || index != 0)
            return kInvalidArgument;
        std::memcpy(info->cid, classId().bytes, 16);
        info->cardinality = kManyInstances;
        copyBytes(kAudioEffectClass, info->category);
        copyWide(product::kName, info->name);
        info->classFlags = 0;
        copyBytes(kSubCategories, info->subCategories);
        copyWide(product::kVendor, info->vendor);
        copyWide(product::kVersion, info->version);
        copyWide(kInterfaceVersion, info->sdkVersion);
        return kResultOk;
    }

    tresult createInstance(const char* cid, const char* iid, void** object) override
    {
        if (!object)
            return kInvalidArgument;
        *object = nullptr;
        if (!cid || !iid)
            return kInvalidArgument;
        if (!sameUid(cid, classId()))
            return kNoInterface;
        // Everything the instance needs, engine included, in one block.
        Plugin* plugin = new (std::nothrow) Plugin();
        if (!plugin)
            return kOutOfMemory;
        const tresult result = plugin->queryInterface(iid, object);
        plugin->release();  // the caller holds the reference queryInterface added, or none
        return result;
    }

    tresult setHostContext(FUnknown*) override { return kResultOk; }

private:
    std::atomic<uint32> references_{0};
};

Factory factory;

/// Entries less exits: a host may enter more than once.
std::atomic<int> entries{0};

bool enter() noexcept
{
    entries.fetch_add(1, std::memory_order_acq_rel);
    return true;
}

bool leave() noexcept
{
    int count = entries.load(std::memory_order_acquire);
    while (count > 0 && !entries.compare_exchange_weak(count, count - 1, std::memory_order_acq_rel)) {
    }
    return count > 0;
}

}  // namespace

}  // namespace morvox::vst3

// The tables of the interface classes name this function in their
// unimplemented slots; only a call through an object under construction
// could reach it, which never happens. The C++ runtime's own version would
// link in the exception machinery, which the module keeps out.
extern "C" void __cxa_pure_virtual()
{
    std::abort();
}

/// A new reference to the module's one factory on every call.
extern "C" MORVOX_EXPORT morvox::vst3::IPluginFactory* GetPluginFactory()
{
    morvox::vst3::factory.addRef();
    return &morvox::vst3::factory;
}

#if defined(_WIN32)
extern "C" MORVOX_EXPORT bool InitDll()
{
    return morvox::vst3::enter();
}

extern "C" MORVOX_EXPORT bool ExitDll()
{
    return morvox::vst3::leave();
}
#else
extern "C" MORVOX_EXPORT bool ModuleEntry(void*)
{
    return morvox::vst3::enter();
}

extern "C" MORVOX_EXPORT bool ModuleExit()
{
    return morvox::vst3::leave();
}
#endif

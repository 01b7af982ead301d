// The C callbacks of the plug-in and its extensions, written once:
// forward<&Instance::method> is a function with the C signature a host
// calls, (const clap_plugin*, arguments...), that finds the instance behind
// the plug-in pointer and calls the method with the arguments. Without an
// instance (a null plug-in pointer) it answers the result type's zero:
// false, 0, or CLAP_PROCESS_ERROR.
#pragma once

#include <type_traits>

#include "plugins/clap/clap_interface.h"
#include "plugins/clap/instance.h"

namespace morvox::clap {

template <auto Method>
struct Trampoline;

template <class Result, class... Args, Result (Instance::*Method)(Args...) noexcept>
struct Trampoline<Method> {
    static Result call(const clap_plugin* plugin, Args... args) noexcept
    {
        Instance* instance = plugin ? static_cast<Instance*>(plugin->plugin_data) : nullptr;
        if constexpr (std::is_void_v<Result>) {
            if (instance)
                (instance->*Method)(args...);
        } else {
            return instance ? (instance->*Method)(args...) : Result{};
        }
    }
};

template <auto Method>
inline constexpr auto forward = &Trampoline<Method>::call;

}  // namespace morvox::clap

// A loadable module opened the way plug-in hosts open one: every symbol
// resolved at load, nothing made visible to other modules (dlopen with
// RTLD_NOW | RTLD_LOCAL, or LoadLibrary on Windows).
#pragma once

#include <string>

namespace morvox::host {

/// The module at `path`, or null with the reason in `error`.
void* openModule(const std::string& path, std::string& error);
/// An exported symbol of an open module, or null.
void* moduleSymbol(void* module, const char* name);
void closeModule(void* module);

}  // namespace morvox::host

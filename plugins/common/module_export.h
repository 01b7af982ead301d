// MORVOX_EXPORT marks a plug-in module's entry points. Everything else is
// built hidden; the version script (exports.map) or, on Windows, the
// module-definition file (morvox.def) decides what the module exports, so
// on Windows the mark adds nothing.
#pragma once

#if defined(_WIN32)
#define MORVOX_EXPORT
#else
#define MORVOX_EXPORT __attribute__((visibility("default")))
#endif

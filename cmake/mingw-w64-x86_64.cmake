# Cross-compiles for 64-bit Windows with Debian's MinGW-w64 toolchain
# (packages g++-mingw-w64-x86-64-posix and binutils-mingw-w64-x86-64):
#
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
#
# Every compiler and tool is the posix thread model's, so the C++ runtime,
# libgcc and winpthread all come from the same build of GCC. Everything is
# linked statically: morvox.dll and the tools import only DLLs that every
# Windows system has (KERNEL32, msvcrt), and nothing else needs to be copied
# next to them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MORVOX_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${MORVOX_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MORVOX_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${MORVOX_MINGW_PREFIX}-windres)
set(CMAKE_AR ${MORVOX_MINGW_PREFIX}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${MORVOX_MINGW_PREFIX}-gcc-ranlib-posix CACHE FILEPATH "")

set(CMAKE_FIND_ROOT_PATH /usr/${MORVOX_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The build machine's pkg-config would hand out Linux libraries.
set(ENV{PKG_CONFIG_LIBDIR} /usr/${MORVOX_MINGW_PREFIX}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")


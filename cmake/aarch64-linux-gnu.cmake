# Cross-compiles for 64-bit ARM Linux (aarch64) with Debian's cross
# toolchain (package g++-aarch64-linux-gnu), running the target's programs
# on the build machine through qemu-user (package qemu-user):
#
#   cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
#
# ARM builds run the scalar kernels (simd/isa.h), whose output is the x86
# build's bit for bit. The emulator runs whatever the build itself must run
# (GoogleTest's test discovery, ctest, build-time generators); -L points it
# at the target's C and C++ runtimes, which the cross toolchain installs in
# /usr/aarch64-linux-gnu.
#
# Libraries for the target: pkg-config looks among the arm64 ones only, so
# morvox-render uses its built-in WAV reader and writer (MORVOX_AUDIO_IO=wav
# says so explicitly) unless libsndfile for arm64 is installed. The LV2
# headers are the build machine's (lv2-dev): header-only, the same for
# every architecture. The tests build GoogleTest from Debian's sources
# (package googletest, /usr/src/googletest; tests/CMakeLists.txt).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(MORVOX_CROSS_PREFIX aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${MORVOX_CROSS_PREFIX}-gcc)
set(CMAKE_CXX_COMPILER ${MORVOX_CROSS_PREFIX}-g++)
set(CMAKE_AR ${MORVOX_CROSS_PREFIX}-gcc-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${MORVOX_CROSS_PREFIX}-gcc-ranlib CACHE FILEPATH "")
set(CMAKE_LIBRARY_ARCHITECTURE ${MORVOX_CROSS_PREFIX})

set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L /usr/${MORVOX_CROSS_PREFIX})

set(CMAKE_FIND_ROOT_PATH /usr/${MORVOX_CROSS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The build machine's pkg-config would hand out its own (x86) libraries.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${MORVOX_CROSS_PREFIX}/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

#!/usr/bin/env bash
# Builds every release artifact of the current commit into DIST (default
# dist/), from the committed tree only, with Debian's packages:
#
#   morvox_VERSION-1_amd64.deb               the Debian package (debian/)
#   morvox_VERSION-1_arm64.deb               the same for 64-bit ARM, cross-built
#   morvox-VERSION-linux-x86_64.tar.gz       each package's files and install.sh
#   morvox-VERSION-linux-arm64.tar.gz
#   morvox-VERSION-windows-x64.zip           the Windows plug-ins and tools
#   morvox-VERSION-windows-x64-setup.exe     the Windows installer (NSIS)
#   SHA256SUMS
#
#   tools/release/build.sh [DIST]
#
# Two runs on the same commit give the same bytes wherever and whenever they
# run: every time stamp is the commit's (SOURCE_DATE_EPOCH), archives list
# their files sorted with owner root, and the build path is mapped away
# (-ffile-prefix-map) and kept out of the tools (no build-tree fallback).
# The version is project()'s in CMakeLists.txt, and must head CHANGELOG.md.
set -euo pipefail

# All in one function, read whole before it runs: editing this file while a
# release builds cannot change the running one.
main() {
  cd "$(dirname "$0")/../.."
  start=$SECONDS
  dist=$(realpath -m "${1:-dist}")
  jobs=$(nproc)

  fail() { echo "release: FAILED: $*" >&2; exit 1; }
  step() { echo "release: $* ($((SECONDS - start)) s)"; }

  tools/scripts/install-deps.sh debhelper dpkg-dev nsis zip g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 \
    g++-aarch64-linux-gnu qemu-user

  commit=$(git rev-parse HEAD)
  if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
    echo "release: note: the working tree has uncommitted changes; the release is of commit $commit without them"
  fi
  export SOURCE_DATE_EPOCH
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct "$commit")
  export TZ=UTC LC_ALL=C
  umask 022

  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  src=$work/morvox
  mkdir "$src"
  git archive "$commit" | tar -x -C "$src"

  # The product's facts: the version from the generated product.sh (project()'s),
  # the name, vendor, URL and description from engine/product.h, compiled and
  # asked.
  # shellcheck source=../scripts/product.sh
  source "$src/tools/scripts/product.sh"
  version=$morvox_version
  printf '%s\n' '#include <cstdio>' '#include "engine/product.h"' 'using namespace morvox::product;' \
    'int main() { std::printf("%s\n%s\n%s\n%s\n", kName, kVendor, kUrl, kDescription); }' >"$work/facts.cpp"
  c++ -std=c++20 -I"$src" -DMORVOX_VERSION="\"$version\"" "$work/facts.cpp" -o "$work/facts"
  { read -r name; read -r vendor; read -r url; read -r description; } < <("$work/facts")
  domain=${url#*://}
  domain=${domain%%/*}
  maintainer="$vendor <packages@$domain>"
  changelog_version=$(sed -n 's/^## \([^ ]*\) (.*/\1/p' "$src/CHANGELOG.md" | head -n 1)
  [ "$changelog_version" = "$version" ] ||
    fail "CHANGELOG.md's newest section is $changelog_version, project() says $version: add a section for $version"
  step "Morvox $version, commit $commit, SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH"

  # DIST is new, empty, or an earlier release's, whose files alone go.
  if [ -d "$dist" ] && [ -n "$(ls -A "$dist")" ]; then
    others=$(cd "$dist" && ls -A | grep -v -e '^SHA256SUMS$' -e '^morvox[-_]' || true)
    [ -f "$dist/SHA256SUMS" ] && [ -z "$others" ] ||
      fail "$dist holds files that are not a release's; give an empty or a new folder"
    find "$dist" -mindepth 1 -maxdepth 1 -type f \( -name SHA256SUMS -o -name 'morvox[-_]*' \) -delete
  fi
  [ ! -e "$dist" ] || [ -d "$dist" ] || fail "$dist is not a folder"
  mkdir -p "$dist"

  # --- The Debian package -----------------------------------------------------
  {
    sed -e "s|@MAINTAINER@|$maintainer|" -e "s|@HOMEPAGE@|$url|" \
      -e "s|@SYNOPSIS@|real-time voice effect plug-ins and tools|" -e '/@DESCRIPTION@/,$d' "$src/debian/control.in"
    { echo "$description"; echo "."
      echo "This package installs the VST 2, VST 3, LV2 and CLAP plug-ins into the folders" \
        "hosts search, morvox-render, which renders audio files through the effect," \
        "morvox-host, which shows what a host sees of it, and morvox-mic, which makes" \
        "a live microphone with the effect through PipeWire."; } | fold -s -w 78 | sed 's/ *$//; s/^/ /'
  } >"$src/debian/control"
  rm "$src/debian/control.in"
  sed -i -e "s|@NAME@|$name|" -e "s|@VENDOR@|$vendor|" -e "s|@MAINTAINER@|$maintainer|" -e "s|@HOMEPAGE@|$url|" \
    "$src/debian/copyright"
  "$src/tools/release/debian-changelog.sh" "$src/CHANGELOG.md" "$maintainer" >"$src/debian/changelog"
  # Files and folders of a tree, sorted, with the commit's time and owner root.
  make_tar() { # DIR NAME OUTPUT
    tar -C "$1" --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$SOURCE_DATE_EPOCH" --format=gnu \
      -cf - "$2" | gzip -9 -n >"$3"
  }
  # The package for one Debian architecture (the build machine's, or arm64
  # cross-built, see debian/rules), then the archive of its files under /usr
  # with install.sh.
  linux_release() { # DEBIAN_ARCH ARCHIVE_ARCH
    local arch=$1 archive_arch=$2 deb tree
    step "building the Debian package for $arch"
    # -d: a cross build takes its libraries from the cross toolchain, not
    # from the target architecture's development packages.
    (cd "$src" && DEB_BUILD_OPTIONS="parallel=$jobs nocheck" dpkg-buildpackage -b -us -uc -d --host-arch "$arch" \
      >"$work/deb-$arch.log" 2>&1) || { tail -n 40 "$work/deb-$arch.log" >&2; fail "dpkg-buildpackage -a $arch (log above)"; }
    deb=morvox_${version}-1_${arch}.deb
    cp "$work/$deb" "$dist/"
    dpkg-deb -x "$dist/$deb" "$work/deb-root-$arch"
    tree=morvox-$version-linux-$archive_arch
    mkdir "$work/$tree"
    cp -R "$work/deb-root-$arch/usr/." "$work/$tree/"
    cp "$src/tools/release/install-archive.sh" "$work/$tree/install.sh"
    cp "$src/README.md" "$src/CHANGELOG.md" "$work/$tree/"
    make_tar "$work" "$tree" "$dist/$tree.tar.gz"
    step "built $deb and $tree.tar.gz"
  }
  [ "$(dpkg --print-architecture)" = amd64 ] || fail "the release is built on an amd64 (x86-64) Debian machine"
  linux_release amd64 x86_64
  linux_release arm64 arm64

  # --- Windows: cross-built, its files from cmake --install -------------------
  step "cross-building for Windows"
  map="-ffile-prefix-map=$src=. -ffile-prefix-map=$work/build-win=."
  # The toolchain file's static linking, and no link time in the headers.
  link="-static -Wl,--no-insert-timestamp"
  cmake -S "$src" -B "$work/build-win" -DCMAKE_TOOLCHAIN_FILE="$src/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DMORVOX_BENCH=OFF -DMORVOX_TOOLS_BUILD_TREE_FALLBACK=OFF \
    -DCMAKE_C_FLAGS="$map" -DCMAKE_CXX_FLAGS="$map" -DCMAKE_EXE_LINKER_FLAGS="$link" \
    -DCMAKE_SHARED_LINKER_FLAGS="$link" -DCMAKE_MODULE_LINKER_FLAGS="$link" \
    >"$work/win.log" 2>&1 && cmake --build "$work/build-win" -j"$jobs" >>"$work/win.log" 2>&1 &&
    cmake --install "$work/build-win" --prefix "$work/win-root" --strip >>"$work/win.log" 2>&1 ||
    { tail -n 40 "$work/win.log" >&2; fail "the Windows build (log above)"; }
  if grep -rlF -e "$src" -e "$work" "$work/win-root"; then
    fail "the build path is inside the Windows files above"
  fi
  # Nothing to carry along: every binary imports only DLLs of Windows itself.
  find "$work/win-root" -type f \( -name '*.exe' -o -name '*.dll' -o -name '*.clap' -o -name '*.vst3' \) |
    sort | while read -r file; do
      x86_64-w64-mingw32-objdump -p "$file" | sed -n 's/^\s*DLL Name: //p' | while read -r dll; do
        case "${dll,,}" in
          kernel32.dll | msvcrt.dll | user32.dll | advapi32.dll | ntdll.dll | shell32.dll | ws2_32.dll | ole32.dll) ;;
          *) fail "${file#"$work/win-root/"} imports $dll, which is not part of Windows" ;;
        esac
      done
    done

  # The zip: every tool and plug-in side by side (the tools find morvox.dll
  # next to them), with the changelog and the copyright.
  tree=morvox-$version-windows-x64
  mkdir "$work/$tree"
  cp -R "$work/win-root/bin/." "$work/$tree/"
  for format_dir in "$work"/win-root/lib/*/; do
    cp -R "$format_dir." "$work/$tree/"
  done
  cp "$src/CHANGELOG.md" "$work/$tree/"
  cp "$src/debian/copyright" "$work/$tree/copyright.txt"
  find "$work/$tree" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
  (cd "$work" && find "$tree" -type f | sort | zip -q -X -9 "$dist/$tree.zip" -@)

  # The installer's two lists: each file's install and uninstall lines, from
  # what cmake --install put under bin/ and lib/<format>/.
  nsis_dir() {
    case $1 in
      bin) echo '$INSTDIR' ;;
      vst) echo '$Vst2Dir' ;;
      clap) echo '$COMMONFILES64\CLAP' ;;
      vst3) echo '$COMMONFILES64\VST3' ;;
      *) return 1 ;;
    esac
  }
  : >"$work/install.nsh"
  : >"$work/uninstall.nsh"
  list_files() { # SOURCE_DIR NSIS_DIR
    local source=$1 target=$2 dir rel
    while read -r dir; do
      rel=${dir#"$source"}
      rel=${rel//\//\\}
      echo "SetOutPath \"$target$rel\"" >>"$work/install.nsh"
      find "$dir" -maxdepth 1 -type f | sort | while read -r file; do
        echo "File \"$file\"" >>"$work/install.nsh"
        echo "Delete \"$target$rel\\$(basename "$file")\"" >>"$work/uninstall.nsh"
      done
    done < <(find "$source" -type d | sort)
    # Folders deepest first, removed only when nothing else is left in them.
    find "$source" -type d | sort -r | while read -r dir; do
      rel=${dir#"$source"}
      echo "RMDir \"$target${rel//\//\\}\"" >>"$work/uninstall.nsh"
    done
  }
  list_files "$work/win-root/bin" '$INSTDIR'
  for format_dir in "$work"/win-root/lib/*; do
    format=$(basename "$format_dir")
    target=$(nsis_dir "$format") || fail "the installer has no folder for lib/$format/"
    list_files "$format_dir" "$target"
  done
  # The tools' own copy of the VST 2 plug-in, which they load by default.
  for file in "$work"/win-root/lib/vst/*; do
    echo "SetOutPath \"\$INSTDIR\"" >>"$work/install.nsh"
    echo "File \"$file\"" >>"$work/install.nsh"
    echo "Delete \"\$INSTDIR\\$(basename "$file")\"" >>"$work/uninstall.nsh"
  done
  setup=morvox-$version-windows-x64-setup.exe
  makensis -V2 -NOCD -DNAME="$name" -DVENDOR="$vendor" -DURL="$url" -DVERSION="$version" \
    -DOUTFILE="$dist/$setup" -DINSTALL="$work/install.nsh" -DUNINSTALL="$work/uninstall.nsh" \
    "$src/tools/release/windows-installer.nsi" >"$work/nsis.log" 2>&1 ||
    { cat "$work/nsis.log" >&2; fail "makensis (log above)"; }
  step "built $tree.zip and $setup"

  (cd "$dist" && sha256sum -- * >SHA256SUMS)
  cat "$dist/SHA256SUMS"
  step "done: $dist"
}
main "$@"

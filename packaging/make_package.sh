#!/usr/bin/env bash
# Builds the release packages with one command: a zip holding lustrovia.aex, the install note,
# the licence and the notices of the runtime libraries linked into the module; and beside it the
# OpenFX bundle archive, Lustrovia.ofx.bundle with its Win64 and Linux-x86-64 binaries, its own
# install note, the licence and the same notices.
#
#   packaging/make_package.sh [output.zip]     default: out/lustrovia-<version>-win64.zip
#                                              and out/lustrovia-<version>-ofx.zip beside it
#
# The module and the Windows bundle binary are cross-built with the same toolchain and build
# type as the tested Windows build (scripts/windows.sh), checked (their exports, system DLL
# imports only, the module's registration resource) and shipped without debug information.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${WIN_RELEASE_BUILD_DIR:-build-win-release}
version=$(sed -n 's/^project(Lustrovia VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
out=${1:-out/lustrovia-$version-win64.zip}
case $out in /*) ;; *) out=$root/$out ;; esac

for tool in x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-windres x86_64-w64-mingw32-objcopy; do
  command -v "$tool" >/dev/null || { echo "make_package.sh: $tool is missing" >&2; exit 1; }
done

cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw64.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUSTROVIA_TESTS=OFF -DLUSTROVIA_TOOLS=OFF \
  -DLUSTROVIA_BENCH=OFF >/dev/null
cmake --build "$build" --target lustrovia lustrovia_ofx
module=$build/entry/module/lustrovia.aex
[ -f "$module" ] || { echo "make_package.sh: $module was not built" >&2; exit 1; }

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
x86_64-w64-mingw32-objcopy --strip-debug "$module" "$stage/lustrovia.aex"
cmake -DOBJDUMP=x86_64-w64-mingw32-objdump -DMODULE="$stage/lustrovia.aex" \
  -P cmake/WindowsCheckModule.cmake
cp packaging/INSTALL.txt packaging/LICENSE.txt "$stage/"
{
  echo "Third-party notices for lustrovia.aex"
  echo "====================================="
  echo
  echo "The module links in, statically, the mingw-w64 runtime (C start-up code and winpthreads)"
  echo "and the GCC runtime libraries (libgcc, libstdc++, under the GCC Runtime Library"
  echo "Exception). Their copyright and licence statements follow as distributed with the"
  echo "toolchain that built this module."
  for notice in /usr/share/doc/mingw-w64-x86-64-dev/copyright \
                /usr/share/doc/gcc-mingw-w64-base/copyright; do
    [ -f "$notice" ] || { echo "make_package.sh: $notice is missing" >&2; exit 1; }
    echo
    echo "----- $(basename "$(dirname "$notice")") -----"
    echo
    cat "$notice"
  done
} >"$stage/THIRD-PARTY-NOTICES.txt"

mkdir -p "$(dirname "$out")"
rm -f "$out"
(cd "$stage" && cmake -E tar cf "$out" --format=zip lustrovia.aex INSTALL.txt LICENSE.txt \
  THIRD-PARTY-NOTICES.txt)
echo "package: $out"

# The OpenFX bundle: the Windows binary from the same cross build, the Linux binary from a
# Linux release build.
linux_build=${LINUX_RELEASE_BUILD_DIR:-build-linux-release}
cmake -S . -B "$linux_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUSTROVIA_TESTS=OFF \
  -DLUSTROVIA_TOOLS=OFF -DLUSTROVIA_BENCH=OFF >/dev/null
cmake --build "$linux_build" --target lustrovia_ofx
ofx_out=${out%-win64.zip}-ofx.zip
[ "$ofx_out" != "$out" ] || ofx_out=${out%.zip}-ofx.zip
bundle=$stage/ofx/Lustrovia.ofx.bundle
mkdir -p "$bundle/Contents/Win64" "$bundle/Contents/Linux-x86-64"
x86_64-w64-mingw32-objcopy --strip-debug "$build/Lustrovia.ofx.bundle/Contents/Win64/Lustrovia.ofx" \
  "$bundle/Contents/Win64/Lustrovia.ofx"
cmake -DOBJDUMP=x86_64-w64-mingw32-objdump -DMODULE="$bundle/Contents/Win64/Lustrovia.ofx" \
  "-DEXPORTS=OfxGetNumberOfPlugins;OfxGetPlugin" -DRESOURCE=OFF -P cmake/WindowsCheckModule.cmake
objcopy --strip-debug "$linux_build/Lustrovia.ofx.bundle/Contents/Linux-x86-64/Lustrovia.ofx" \
  "$bundle/Contents/Linux-x86-64/Lustrovia.ofx"
exports=$(nm -D --defined-only "$bundle/Contents/Linux-x86-64/Lustrovia.ofx" | awk '{print $3}' | sort | tr '\n' ' ')
[ "$exports" = "OfxGetNumberOfPlugins OfxGetPlugin " ] ||
  { echo "make_package.sh: the Linux bundle binary exports $exports" >&2; exit 1; }
cp packaging/INSTALL-OpenFX.txt packaging/LICENSE.txt "$stage/THIRD-PARTY-NOTICES.txt" "$stage/ofx/"
rm -f "$ofx_out"
(cd "$stage/ofx" && cmake -E tar cf "$ofx_out" --format=zip Lustrovia.ofx.bundle INSTALL-OpenFX.txt \
  LICENSE.txt THIRD-PARTY-NOTICES.txt)
echo "package: $ofx_out"

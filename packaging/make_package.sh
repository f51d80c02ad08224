#!/usr/bin/env bash
# Builds the Windows release package with one command: a zip holding lustrovia.aex, the install
# note, the licence and the notices of the runtime libraries linked into the module.
#
#   packaging/make_package.sh [output.zip]     default: out/lustrovia-<version>-win64.zip
#
# The module is cross-built with the same toolchain and build type as the tested Windows build
# (scripts/windows.sh), checked (two exports, system DLL imports only, the registration
# resource) and shipped without its debug information.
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
cmake --build "$build" --target lustrovia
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

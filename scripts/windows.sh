#!/usr/bin/env bash
# Cross-builds the effect for 64-bit Windows and tests it under Wine: the module (.aex), the
# OpenFX bundle (Contents/Win64/Lustrovia.ofx) and the test suite with mingw-w64, every test it
# builds run under Wine, the module's and the bundle's exports and imports and the module's
# registration resource checked, and the frames it renders compared with the Linux build's.
# Left out: the command-line tool's tests (tests/tools, 29 today) and the benchmarks, because the
# tool's image and text libraries (libpng, OpenEXR, FreeType, HarfBuzz) are not built for
# mingw-w64 in Debian; the Linux build runs them. A missing cross compiler or Wine is a failure.
#
# Environment: BUILD_DIR (the Linux build, default build), WIN_BUILD_DIR (default build-win),
# WIN_DEPS_DIR (GoogleTest cross-built for Windows, default build-win-deps).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
linux_build=${BUILD_DIR:-build}
win_build=${WIN_BUILD_DIR:-build-win}
deps=${WIN_DEPS_DIR:-build-win-deps}
case $deps in /*) ;; *) deps=$root/$deps ;; esac
jobs=$(nproc)

./scripts/bootstrap.sh g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64 wine64 libz-mingw-w64-dev

fail() {
  echo "windows.sh: $*" >&2
  exit 1
}
for tool in x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-windres x86_64-w64-mingw32-objdump; do
  command -v "$tool" >/dev/null || fail "$tool is missing (g++-mingw-w64-x86-64, binutils-mingw-w64-x86-64)"
done
first_of() {
  for candidate in "$@"; do
    if command -v "$candidate" >/dev/null 2>&1; then
      command -v "$candidate"
      return 0
    fi
  done
  return 1
}
wine=$(first_of wine wine64 /usr/lib/wine/wine64) || fail "Wine is missing (wine64)"
wineserver=$(first_of wineserver /usr/lib/wine/wineserver64 /usr/lib/wine/wineserver) ||
  fail "wineserver is missing (wine64)"

# A fresh Wine prefix for this run, started once before anything runs in parallel, kept alive
# between the many short test processes and shut down at the end.
WINEPREFIX=$(mktemp -d)
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() {
  "$wineserver" -k >/dev/null 2>&1 || true
  rm -rf "$WINEPREFIX"
}
trap cleanup EXIT
echo "== Wine prefix $WINEPREFIX"
"$wineserver" -p60 || fail "wineserver does not start"
"$wine" wineboot --init >/dev/null 2>&1 || fail "Wine cannot start a prefix"

toolchain=$root/cmake/toolchain-mingw64.cmake
[ -f /usr/src/googletest/CMakeLists.txt ] || fail "the GoogleTest sources are missing (libgtest-dev)"
if [ ! -f "$deps/install/lib/cmake/GTest/GTestConfig.cmake" ]; then
  echo "== GoogleTest for Windows"
  cmake -S /usr/src/googletest -B "$deps/googletest-build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$deps/install" >/dev/null
  cmake --build "$deps/googletest-build" -j "$jobs" >/dev/null
  cmake --install "$deps/googletest-build" >/dev/null
fi

echo "== Windows build ($win_build)"
cmake -S . -B "$win_build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUSTROVIA_TOOLS=OFF -DLUSTROVIA_BENCH=OFF \
  -DCMAKE_PREFIX_PATH="$deps/install" >/dev/null
cmake --build "$win_build" -j "$jobs"

module=$(find "$win_build/entry/module" -maxdepth 1 -name '*.aex' | head -n 1)
[ -n "$module" ] || fail "the build produced no .aex module"

echo "== Module: $module"
cmake -DOBJDUMP=x86_64-w64-mingw32-objdump -DMODULE="$module" -P cmake/WindowsCheckModule.cmake
bundle_binary=$win_build/Lustrovia.ofx.bundle/Contents/Win64/Lustrovia.ofx
[ -f "$bundle_binary" ] || fail "the build produced no OpenFX bundle"
echo "== OpenFX bundle: $bundle_binary"
cmake -DOBJDUMP=x86_64-w64-mingw32-objdump -DMODULE="$bundle_binary" \
  "-DEXPORTS=OfxGetNumberOfPlugins;OfxGetPlugin" -DRESOURCE=OFF -P cmake/WindowsCheckModule.cmake

echo "== Test suite under Wine: $(ctest --test-dir "$win_build" -N | sed -n 's/^Total Tests: //p') tests"
echo "   (not the command-line tool's tests in tests/tools: Debian builds its image and text"
echo "   libraries, libpng, OpenEXR, FreeType and HarfBuzz, for Linux only; the Linux build runs them)"
ctest --test-dir "$win_build" -j "$jobs" --output-on-failure

# The Linux build's side of the comparison (already built when called from scripts/test.sh).
if [ ! -f "$linux_build/build.ninja" ]; then
  cmake -S . -B "$linux_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$linux_build" -j "$jobs" --target lv_crosscheck lustrovia >/dev/null
compare=$(mktemp -d)
trap 'cleanup; rm -rf "$compare"' EXIT

echo "== Registration resource against the Linux build's registration bytes"
"$linux_build/lv_crosscheck" registration "$compare/linux.pipl"
"$win_build/wine-run.sh" "$win_build/lv_crosscheck.exe" resource "$compare/windows.pipl"
cmp "$compare/linux.pipl" "$compare/windows.pipl" || fail "the module's resource differs from the Linux registration bytes"
echo "identical ($(wc -c <"$compare/linux.pipl") bytes)"

echo "== Frames: Linux build"
mkdir -p "$compare/linux" "$compare/windows"
"$linux_build/lv_crosscheck" render "$compare/linux"
echo "== Frames: Windows build under Wine"
"$win_build/wine-run.sh" "$win_build/lv_crosscheck.exe" render "$compare/windows"
echo "== Frames: Windows against Linux"
"$linux_build/lv_crosscheck" compare "$compare/linux" "$compare/windows"
echo "== Windows build: all checks passed"

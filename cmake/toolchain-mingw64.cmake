# Cross build for 64-bit Windows with mingw-w64 (posix thread model: std::thread and std::mutex
# need it). Built programs run under Wine, which also serves as the emulator for test discovery
# and ctest.
#
#   cmake -S . -B build-win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw64.cmake
#
# GoogleTest for the target is found through CMAKE_PREFIX_PATH (scripts/windows.sh cross-builds
# it from /usr/src/googletest into build-win-deps/ and passes that prefix).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(LUSTROVIA_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${LUSTROVIA_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${LUSTROVIA_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${LUSTROVIA_MINGW_PREFIX}-windres)
set(CMAKE_AR ${LUSTROVIA_MINGW_PREFIX}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${LUSTROVIA_MINGW_PREFIX}-gcc-ranlib-posix CACHE FILEPATH "")

# Headers and libraries come from the mingw-w64 sysroot and the given prefixes only; programs
# (windres, code generators) from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${LUSTROVIA_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# Everything links statically against the compiler's runtime and winpthreads, so the module and
# the test programs need nothing beyond the system's own DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Wine runs the built programs (test discovery, ctest, build-time generators): no display, no
# noise, no Mono or Gecko installers. The prefix is the caller's WINEPREFIX, or one beside the
# build tree. Without Wine the module still builds; running anything built fails (scripts/
# windows.sh requires Wine before it starts).
find_program(LUSTROVIA_WINE NAMES wine wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(LUSTROVIA_WINE AND NOT DEFINED LUSTROVIA_WINE_RUNNER)
  # Written once per build tree (the toolchain file is also read for every try_compile).
  set(LUSTROVIA_WINE_RUNNER ${CMAKE_BINARY_DIR}/wine-run.sh)
  file(WRITE ${LUSTROVIA_WINE_RUNNER}
       "#!/bin/sh\n"
       "# Runs a Windows program of this build under Wine. On a loaded machine Wine now and then\n"
       "# fails to start a process at all: it exits at once with an error, before the program has\n"
       "# printed anything. Such a start is tried again, twice at most; a program that printed\n"
       "# anything keeps its own exit status.\n"
       ": \"\${WINEPREFIX:=${CMAKE_BINARY_DIR}/wine-prefix}\"\n"
       "export WINEPREFIX\n"
       "export WINEDEBUG=-all\n"
       "export WINEDLLOVERRIDES=\"mscoree,mshtml=\"\n"
       "out=\$(mktemp) && err=\$(mktemp) || exit 1\n"
       "trap 'rm -f \"\$out\" \"\$err\"' EXIT\n"
       "tries=0\n"
       "while :; do\n"
       "  \"${LUSTROVIA_WINE}\" \"\$@\" >\"\$out\" 2>\"\$err\"\n"
       "  status=\$?\n"
       "  if [ \$status -eq 0 ] || [ -s \"\$out\" ] || [ -s \"\$err\" ] || [ \$tries -ge 2 ]; then break; fi\n"
       "  tries=\$((tries + 1))\n"
       "  echo \"wine-run.sh: Wine exited with \$status before \$1 printed anything; starting it again\" >&2\n"
       "done\n"
       "cat \"\$out\"\n"
       "cat \"\$err\" >&2\n"
       "exit \$status\n")
  file(CHMOD ${LUSTROVIA_WINE_RUNNER} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
       GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endif()
if(LUSTROVIA_WINE_RUNNER)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${LUSTROVIA_WINE_RUNNER})
elseif(NOT LUSTROVIA_WINE)
  message(WARNING "Wine was not found: the Windows programs of this build cannot be run here")
endif()

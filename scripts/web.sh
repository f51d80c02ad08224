#!/usr/bin/env bash
# Builds the look-development page (the render core built to WebAssembly with Debian's
# emscripten, in three variants: one thread, one thread with SIMD, worker threads with SIMD)
# and serves it on a local port.
#   ./scripts/web.sh [--port N] [--no-serve] [--bench]
# --no-serve only builds, and prints the folder to serve as its last line; --bench also builds
# the native reference and prints the browser's and the native frame times (web/tests/bench.mjs).
set -euo pipefail
cd "$(dirname "$0")/.."
port=8024 serve=1 bench=0
while (($#)); do
  case $1 in
    --port) port=${2:?--port needs a number}; shift ;;
    --no-serve) serve=0 ;;
    --bench) bench=1 serve=0 ;;
    *) echo "web.sh: unknown option '$1' (--port N, --no-serve, --bench)" >&2; exit 2 ;;
  esac
  shift
done

./scripts/bootstrap.sh emscripten node-acorn python3
# emscripten's optimiser runs under Node and needs Debian's acorn.
export NODE_PATH=/usr/share/nodejs
out=${WEB_BUILD_DIR:-build-web}
jobs=${WEB_JOBS:-4}
site=$out/site
rm -rf "$site"
mkdir -p "$site/engine"
for variant in st:OFF:OFF simd:OFF:ON mt:ON:ON; do
  IFS=: read -r name threads simd <<<"$variant"
  log=$out/$name.log
  if ! { emcmake cmake -S . -B "$out/$name" -G Ninja -DCMAKE_BUILD_TYPE=Release \
           -DLUSTROVIA_WEB_THREADS="$threads" -DLUSTROVIA_WEB_SIMD="$simd" &&
         cmake --build "$out/$name" -j "$jobs"; } >"$log" 2>&1; then
    cat "$log" >&2
    echo "web.sh: the $name variant did not build (log above, in $log)" >&2
    exit 1
  fi
  mkdir -p "$site/engine/$name"
  cp "$out/$name"/web/lustrovia_web.* "$site/engine/$name/"
done
cp web/page/* "$site/"
site=$(cd "$site" && pwd)

if ((bench)); then
  ./scripts/bootstrap.sh chromium nodejs
  build=${BUILD_DIR:-build}
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build" -j "${JOBS:-8}" --target lustrovia_web_frame >/dev/null
  (cd web/tests && npm ci --no-audit --no-fund --silent)
  node web/tests/bench.mjs "$site" "$build/web/lustrovia_web_frame"
elif ((serve)); then
  echo "Serving $site"
  exec python3 web/serve.py "$site" --port "$port"
else
  echo "$site"
fi

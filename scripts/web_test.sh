#!/usr/bin/env bash
# The look-development page's tests in a real browser: builds the page (scripts/web.sh) and the
# native reference program, installs the test driver (puppeteer-core, which uses Debian's
# Chromium and downloads no browser), and runs web/tests/page_test.mjs with Node's test runner.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/bootstrap.sh chromium nodejs
command -v npm >/dev/null || ./scripts/bootstrap.sh npm
build=${BUILD_DIR:-build}
site=$(./scripts/web.sh --no-serve | tail -n 1)
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "${JOBS:-$(nproc)}" --target lustrovia_web_frame lustrovia_cli
(cd web/tests && npm ci --no-audit --no-fund --silent)
LUSTROVIA_WEB_SITE=$site \
LUSTROVIA_WEB_REFERENCE=$build/web/lustrovia_web_frame \
LUSTROVIA_CLI=$build/tools/lustrovia \
  node --test web/tests/page_test.mjs

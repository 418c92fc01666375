#!/usr/bin/env bash
# Sets up, builds and runs every test: the Release build's test suite, the web build's tests (the
# module under node, the page in chromium; screenshots in build-web/artefacts), then the whole show
# once more in the sanitizer build (AddressSanitizer + UndefinedBehaviorSanitizer) on the virtual clock,
# and its start live in a window with a sound server, then every fuzz harness for a short time
# (FUZZ_SECONDS each, 10 by default).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh"
"$top/scripts/build.sh"
ctest --test-dir "$top/build" -j "$(nproc)" --output-on-failure --timeout 600
"$top/scripts/web.sh" build
ctest --test-dir "$top/build-web" -j "$(nproc)" --output-on-failure --timeout 600
"$top/scripts/sanitizer-show.sh"
FUZZ_SECONDS=${FUZZ_SECONDS:-10} "$top/scripts/fuzz.sh"

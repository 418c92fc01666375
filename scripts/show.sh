#!/usr/bin/env bash
# Sets up, builds the show (its programs, data and music, velmor-lab and the icons, so that
# `cmake --install build` works afterwards; no tests or benchmarks) and runs it from the show
# directory. VELMOR_* settings (README) pass through, e.g. VELMOR_KEYS="0:6" quits at the menu;
# arguments go to CMake after those options (./scripts/show.sh -DVELMOR_TESTS=ON builds the tests too).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh" show
"$top/scripts/build.sh" -DVELMOR_TESTS=OFF -DVELMOR_BENCH=OFF "$@"
cd "$top/build/show"
exec ./velmor.exe

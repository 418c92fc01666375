#!/usr/bin/env bash
# Sets up, builds the show directory (only the show's programs, data and music, no tests or
# benchmarks) and runs the show from it.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh" show
BUILD_TARGET=velmor_show "$top/scripts/build.sh"
cd "$top/build/show"
exec ./velmor.exe

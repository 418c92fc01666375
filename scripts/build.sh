#!/usr/bin/env bash
# Configures and builds the show (Release) in build/; the show directory is build/show.
# Extra arguments go to CMake, e.g. scripts/build.sh -DVELMOR_SANITIZE=ON with BUILD_DIR=build-asan;
# options given once stay in the build folder's cache until given otherwise (scripts/show.sh turns
# the tests off, scripts/test.sh on).
# BUILD_TARGET builds one target instead of everything (velmor_show: only the show directory).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$top/build}
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-Release} "$@" >/dev/null
cmake --build "$build" -j "$(nproc)" ${BUILD_TARGET:+--target "$BUILD_TARGET"}

#!/usr/bin/env bash
# Sets up, builds and runs the show from its show directory.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh"
"$top/scripts/build.sh"
cd "$top/build/show"
exec ./velmor.exe

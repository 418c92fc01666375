#!/usr/bin/env bash
# The show in a web browser. Installs what is missing, builds the native show (the page plays its
# data), the web libraries and the web build in build-web/, then serves the page on 127.0.0.1 and
# prints its address (Ctrl+C stops the server).
#   scripts/web.sh           build and serve; PORT=8080 chooses the port (default: a free one)
#   scripts/web.sh build     build only
# build-web/site/ is the folder to copy to any static web server (see its README.txt): index.html,
# the module and its data under hashed names with .gz and .br copies, and velmor-single.html, the
# whole show in one file, which plays from file:// too. (build-web/page/ holds the same unhashed.)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
native=${BUILD_DIR:-$top/build}
web=${WEB_BUILD_DIR:-$top/build-web}
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}

"$top/scripts/setup.sh"
BUILD_DIR=$native "$top/scripts/build.sh"
DEPS_DIR=$web/deps "$top/scripts/web-libs.sh"
cmake -S "$top" -B "$web" -DCMAKE_TOOLCHAIN_FILE="$top/cmake/web-toolchain.cmake" -DCMAKE_BUILD_TYPE=Release \
      -DVELMOR_NATIVE_BUILD="$native" -DVELMOR_WEB_DEPS="$web/deps" >/dev/null
cmake --build "$web" -j "$(nproc)"
[ "${1:-}" = build ] && exit 0

echo "the folder for a web server: $web/site (see its README.txt)"
echo "the single-file page: $web/site/velmor-single.html"
echo "the page, served on this machine only:"
exec node "$top/web/serve.js" "$web/site" "${PORT:-0}"

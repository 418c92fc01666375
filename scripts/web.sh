#!/usr/bin/env bash
# The show in a web browser. Installs what is missing, builds the native show (the page plays its
# data), the web libraries and the web build in build-web/, then serves the page on 127.0.0.1 and
# prints its address (Ctrl+C stops the server).
#   scripts/web.sh           build and serve; PORT=8080 chooses the port (default: a free one)
#   scripts/web.sh build     build only
# The page is build-web/page/index.html (with velmor.js, velmor.wasm and velmor.data beside it);
# build-web/page/velmor-single.html is the whole show in one file, which plays from file:// too.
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

echo "the single-file page: $web/page/velmor-single.html"
echo "the page, served on this machine only:"
exec node "$top/web/serve.js" "$web/page" "${PORT:-0}"

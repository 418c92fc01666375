#!/usr/bin/env bash
# Installs what building, running and testing the show needs on a Debian machine (non-interactive).
#   scripts/setup.sh         everything: the show, its tests, benchmarks, fuzzing and the web build
#   scripts/setup.sh show    only what building and running the show needs
set -euo pipefail
packages=(build-essential cmake pkg-config libsdl2-dev libopenmpt-dev libpng-dev zlib1g-dev console-data)
if [ "${1:-}" != show ]; then
  # clang and its runtimes build the libFuzzer harnesses, which the tests run for a short time;
  # emscripten, chromium and node build the web page and test it in a real browser (dpkg-dev
  # unpacks the source packages of the libraries the web build compiles); pulseaudio and its
  # tools give the live window's test a sound server to play into and record
  packages+=(libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth sox ffmpeg
             clang libclang-rt-dev emscripten chromium dpkg-dev pulseaudio pulseaudio-utils)
  # lintian and file check the Debian package as Debian's archive would (the packaging test),
  # fakeroot builds its -dbgsym package with root-owned files, man-db reads the manual pages
  packages+=(lintian file fakeroot man-db)
  # node and npm: Debian's, unless the machine has a node of its own
  command -v node >/dev/null || packages+=(nodejs)
  command -v npm >/dev/null || packages+=(npm)
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  as_root=(env DEBIAN_FRONTEND=noninteractive)
  [ "$(id -u)" -eq 0 ] || as_root=(sudo env DEBIAN_FRONTEND=noninteractive)
  "${as_root[@]}" apt-get update -qq
  "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

[ "${1:-}" = show ] && exit 0

# puppeteer-core for the page's tests, from the lockfile into the repository (it downloads no
# browser: the tests drive Debian's chromium)
top=$(cd "$(dirname "$0")/.." && pwd)
if [ ! -f "$top/tests/web/node_modules/puppeteer-core/package.json" ]; then
  (cd "$top/tests/web" && npm ci --no-audit --no-fund --loglevel=error)
fi

#!/usr/bin/env bash
# Installs what building, running and testing the show needs on a Debian machine, non-interactively,
# as root or through sudo. Each run says in one line what it installs and why; apt's own output goes
# to a log that is shown only when the install fails.
#   scripts/setup.sh         everything: the show, its tests, benchmarks, fuzzing and the web build
#   scripts/setup.sh show    only what building and running the show needs
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
mode=${1:-all}
case $mode in all | show) ;; *) echo "usage: scripts/setup.sh [show]" >&2; exit 2 ;; esac

# the compiler, CMake and the show's libraries (window and sound, the sound server's headers for its
# latency report, module player, PNG)
packages=(build-essential cmake pkg-config libsdl2-dev libpulse-dev libopenmpt-dev libpng-dev zlib1g-dev)
why="to build and run the show"
if [ "$mode" = all ]; then
  why="to build the show and run every test stage (native, web, sanitizers, fuzzing)"
  # GoogleTest and Google Benchmark; Xvfb and xauth for the window's tests; pulseaudio and its
  # tools give the live window's test a sound server to play into and record; sox and ffmpeg for
  # the recordings; file lets cpack find the package's library dependencies (with dpkg-dev's
  # dpkg-shlibdeps); clang and its runtimes build the libFuzzer harnesses; emscripten, chromium
  # and node build the web page and test it in a real browser (dpkg-dev also unpacks the source
  # packages of the libraries the web build compiles); ca-certificates lets npm reach its registry
  packages+=(libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth pulseaudio pulseaudio-utils sox ffmpeg
             file dpkg-dev clang libclang-rt-dev emscripten chromium ca-certificates)
  # lintian checks the Debian package as Debian's archive would (the packaging test), fakeroot
  # builds its -dbgsym package with root-owned files, man-db reads the manual pages, appstream
  # validates the software centres' entry
  packages+=(lintian fakeroot man-db appstream)
  # the measuring scripts: stress-ng loads every core (measure-sound.sh), xwininfo finds the
  # window to grab (measure-sync.sh)
  packages+=(stress-ng x11-utils)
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
  if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || { echo "setup: installing packages needs root or sudo" >&2; exit 1; }
    as_root=(sudo env DEBIAN_FRONTEND=noninteractive)
  fi
  echo "setup: installing ${#missing[@]} Debian packages $why: ${missing[*]}"
  log=$(mktemp "${TMPDIR:-/tmp}/velmor-setup.XXXXXX")
  if ! { "${as_root[@]}" apt-get update -qq && "${as_root[@]}" apt-get install -y -qq \
           -o Dpkg::Options::=--force-confdef -o Dpkg::Options::=--force-confold \
           --no-install-recommends "${missing[@]}"; } >"$log" 2>&1; then
    tail -n 30 "$log" >&2
    echo "setup: apt-get failed (its whole output: $log)" >&2
    exit 1
  fi
  rm -f "$log"
fi

[ "$mode" = show ] && exit 0

# puppeteer-core for the page's tests, from the lockfile into the repository (it downloads no
# browser: the tests drive Debian's chromium)
if [ ! -f "$top/tests/web/node_modules/puppeteer-core/package.json" ]; then
  echo "setup: installing puppeteer-core from tests/web/package-lock.json into tests/web/node_modules, to drive chromium in the page's tests"
  (cd "$top/tests/web" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
fi

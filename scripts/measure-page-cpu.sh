#!/usr/bin/env bash
# Measures the processor use of the page in chromium as a viewer's browser would play it: its
# sound goes to a private pulseaudio server of the script's own with a null sink (the browser
# unmuted: the tests' browser is muted), and part one plays in real time with its music for
# SECONDS (default 60), RUNS times (default 3). Prints a line a run from bench/page_cpu.js:
# user + system time of every chromium process over wall time, by kind of process, the busiest
# threads, and the sound server's own use beside it (not counted in chromium's).
#   scripts/measure-page-cpu.sh [SECONDS [RUNS [QUERY]]]     (after scripts/web.sh build)
# QUERY adds settings to the page's address (scale=integer ...). WEB_BUILD_DIR: build-web.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
runs=${2:-3}
query=${3:-}
web=${WEB_BUILD_DIR:-$top/build-web}
work=$(mktemp -d)
started=()
cleanup() {
  for pid in "${started[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

. "$top/scripts/sound-server.sh"
start_sound_server "$work" measure-page-cpu

VELMOR_UNMUTED=1 VELMOR_SOUND_SERVER_PID=${started[0]} \
  node "$top/bench/page_cpu.js" --seconds "$seconds" --runs "$runs" --threads ${query:+--query "$query"} "$web"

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
chmod 755 "$work"
started=()
cleanup() {
  for pid in "${started[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

as_user=()
[ "$(id -u)" = 0 ] && as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
mkdir -p "$work/run" "$work/home"
[ "$(id -u)" = 0 ] && chown 65534:65534 "$work/run" "$work/home"
chmod 755 "$work/run"
export PULSE_RUNTIME_PATH=$work/run PULSE_SERVER=unix:$work/run/native
HOME=$work/home XDG_RUNTIME_DIR=$work/run "${as_user[@]}" pulseaudio -n --daemonize=no --exit-idle-time=-1 \
  --log-target=file:"$work/pa.log" -L "module-null-sink sink_name=null" \
  -L "module-native-protocol-unix auth-anonymous=1" -L module-always-sink 2>/dev/null &
started+=($!)
for _ in $(seq 50); do [ -S "$work/run/native" ] && break; sleep 0.1; done
[ -S "$work/run/native" ] || { echo "measure-page-cpu: the sound server did not start" >&2; exit 1; }

VELMOR_UNMUTED=1 VELMOR_SOUND_SERVER_PID=${started[0]} \
  node "$top/bench/page_cpu.js" --seconds "$seconds" --runs "$runs" --threads ${query:+--query "$query"} "$web"

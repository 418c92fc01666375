#!/usr/bin/env bash
# Measures the show on the real clock against the host: the timer and retrace rates, the processor
# time of a program that only waits (headless, and the launcher's menu in a window), the processor
# time of the window presenting a mode-13h animation at 70 Hz, the time Ctrl+C and SIGTERM take to
# end the show, and the drift between machine time and the sound position with a module playing.
# Windows go to a virtual X server of the script's own (Xvfb); audio to SDL's dummy driver, which
# takes the sound at the real rate.
#
#   scripts/measure-realtime.sh [BUILD_DIR] [DRIFT_SECONDS]     (defaults: build, 600)
#
# Prints "name value" lines. Takes about two minutes plus DRIFT_SECONDS.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
drift_seconds=${2:-600}
show=$build/show
bench=$build/bench/realtime_bench
lab=$build/part1/velmor-lab
hz=$(getconf CLK_TCK)
export SDL_AUDIODRIVER=dummy
unset VELMOR_VIDEO VELMOR_CLOCK VELMOR_KEYS VELMOR_CAPTURE VELMOR_MACHINE_FD WAYLAND_DISPLAY

started=()
cleanup() { for pid in "${started[@]}"; do kill "$pid" 2>/dev/null || true; done; }
trap cleanup EXIT

# Processor ticks (user + system) of a process, or of one of its threads.
ticks() { awk '{print $14 + $15}' "$1/stat"; }

# Percent of one core that process $1 used over $2 seconds: "total main rest" (rest: the threads
# other than the main one, that is the window, the timer and the renderer's helpers).
cpu_of() {
  local pid=$1 seconds=$2 t0 m0 t1 m1
  t0=$(ticks /proc/$pid); m0=$(ticks /proc/$pid/task/$pid)
  sleep "$seconds"
  t1=$(ticks /proc/$pid); m1=$(ticks /proc/$pid/task/$pid)
  awk -v t=$((t1 - t0)) -v m=$((m1 - m0)) -v hz="$hz" -v s="$seconds" \
    'BEGIN { printf "%.2f %.2f %.2f\n", 100*t/hz/s, 100*m/hz/s, 100*(t-m)/hz/s }'
}

# The virtual X server.
fbdir=$(mktemp -d)
exec 5< <(Xvfb -displayfd 1 -screen 0 1280x1024x24 -nolisten tcp -br -fbdir "$fbdir" 2>/dev/null & echo "pid $!"; wait)
read -r _ xvfb_pid <&5
read -r display <&5
started+=("$xvfb_pid")
export DISPLAY=:$display

cd "$show"

echo "# timer and retrace over 60 s of host time (headless, real clock)"
"$bench" rates 60

echo "# a program that only waits on the tick counter (headless, real clock)"
"$bench" wait 30

echo "# the launcher's menu in a window, waiting for a key"
./velmor.exe > /dev/null 2>&1 &
menu=$!; started+=("$menu")
sleep 3
read -r total main rest < <(cpu_of "$menu" 20)
echo "menu-cpu-percent $total"
kill -INT "$menu"; wait "$menu" || true

echo "# velmor-lab plasma in a window: a mode-13h animation at 70 Hz"
"$lab" plasma 0 > /dev/null 2>&1 &
labpid=$!; started+=("$labpid")
sleep 3
read -r total main rest < <(cpu_of "$labpid" 20)
echo "animation-cpu-percent $total"
echo "animation-effect-cpu-percent $main"
echo "animation-window-cpu-percent $rest"
kill -INT "$labpid"; wait "$labpid" || true

echo "# ending the show in part one: Ctrl+C to the whole group, SIGTERM to the launcher"
for signal in INT TERM; do
  setsid env VELMOR_KEYS=0.3:5 ./velmor.exe > /dev/null 2>&1 &
  launcher=$!; started+=("$launcher")
  sleep 3
  part=$(cat /proc/$launcher/task/$launcher/children)
  begin=$(date +%s%N)
  if [ "$signal" = INT ]; then kill -INT -- "-$launcher"; else kill -TERM "$launcher"; fi
  while kill -0 "$launcher" 2>/dev/null || kill -0 "$part" 2>/dev/null; do sleep 0.005; done
  end=$(date +%s%N)
  echo "end-on-sig$signal-ms $(( (end - begin) / 1000000 ))"
done

echo "# machine time against the sound position over $drift_seconds s with velmor1.s3m playing"
env -u DISPLAY "$bench" drift "$drift_seconds"

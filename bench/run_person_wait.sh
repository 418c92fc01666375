#!/usr/bin/env bash
# Processor use of a wait for a person at the terminal: the show headless on the virtual clock on
# a pseudo-terminal (`script`), started at the end screen (VELMOR_START=endscreen, the menu
# answered "5"), where it waits for a key that only a person can give. After the end screen has
# run for WARMUP seconds, the part's processor time and its sleeps (voluntary context switches)
# are read from /proc over SECONDS; then the show is ended. Prints one line per run:
#   cpu-percent P sleeps-per-second S
#
#   bench/run_person_wait.sh SHOW_DIR [SECONDS] [RUNS] [WARMUP]   (defaults 5, 3, 3)
#
# Needs `script` (util-linux).
set -euo pipefail
show=$(cd "${1:?usage: run_person_wait.sh SHOW_DIR [SECONDS] [RUNS] [WARMUP]}" && pwd)
seconds=${2:-5}
runs=${3:-3}
warmup=${4:-3}
hz=$(getconf CLK_TCK)
work=$(mktemp -d /tmp/velmor-person-XXXXXX)
runner=
trap '[[ -n $runner ]] && kill "$runner" 2>/dev/null; rm -rf "$work"' EXIT

# every process started below the given one
descendants() {
  local child
  for child in $(cat /proc/"$1"/task/*/children 2>/dev/null); do
    echo "$child"
    descendants "$child"
  done
}
cpuTicks() { awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$1/stat"; }
sleeps() { awk '/^voluntary_ctxt_switches/ { print $2 }' "/proc/$1/status"; }

for _ in $(seq "$runs"); do
  # the terminal's input stays open (and empty) for as long as the run lasts
  (cd "$show" && exec script -qfec "env VELMOR_VIDEO=headless VELMOR_CLOCK=virtual VELMOR_KEYS=0.5:5 VELMOR_START=endscreen ./velmor.exe" /dev/null \
     < <(sleep $((seconds + warmup + 60))) > "$work/terminal" 2>&1) &
  runner=$!
  part=
  for _ in $(seq 300); do
    for pid in $(descendants "$runner"); do
      [[ $(cat /proc/"$pid"/comm 2>/dev/null) == velmor2* ]] && part=$pid
    done
    [[ -n $part ]] && break
    sleep 0.1
  done
  [[ -n $part ]] || { echo "part two did not start"; exit 1; }
  sleep "$warmup"
  # the part that runs now (a start at a moment may have begun it more than once on the way)
  for pid in $(descendants "$runner"); do
    [[ $(cat /proc/"$pid"/comm 2>/dev/null) == velmor2* ]] && part=$pid
  done
  t0=$(cpuTicks "$part"); s0=$(sleeps "$part")
  sleep "$seconds"
  t1=$(cpuTicks "$part"); s1=$(sleeps "$part")
  awk -v t=$((t1 - t0)) -v s=$((s1 - s0)) -v hz="$hz" -v secs="$seconds" \
    'BEGIN { printf "cpu-percent %.2f sleeps-per-second %.0f\n", 100 * t / hz / secs, s / secs }'
  for pid in $(descendants "$runner"); do kill -TERM "$pid" 2>/dev/null || true; done
  wait "$runner" 2>/dev/null || true
  runner=
done

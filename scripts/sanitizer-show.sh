#!/usr/bin/env bash
# Builds the show with AddressSanitizer and UndefinedBehaviorSanitizer in build-asan and runs it
# there. Headless on the virtual clock, the whole show: once without keys, once with ESC inside an
# effect, once with other keys inside effects, during the end scroller and on the end screen.
# Live, at the same time: a window under a private X server and a private sound server, on the
# real clock, from the menu until part one's music has played a few seconds (see liveRun). Every
# program of the show (the launcher and both parts) writes its sanitizer reports into a file of
# its own; the script fails when a run does not end with exit code 0 or when any report was
# written. Leaks inside system libraries that no call of the show's can release are suppressed by
# scripts/lsan-suppressions.txt (named library frames only).
#
#   scripts/sanitizer-show.sh                build and run everything
#   scripts/sanitizer-show.sh headless|live  build and run only those runs
#   SKIP_BUILD=1 scripts/sanitizer-show.sh   run an existing build-asan
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${ASAN_BUILD_DIR:-$top/build-asan}

if [[ -z "${SKIP_BUILD:-}" ]]; then
  cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMOR_SANITIZE=ON \
        -DVELMOR_TESTS=OFF -DVELMOR_BENCH=OFF >/dev/null
  cmake --build "$build" --target velmor_show -j "$(nproc)"
fi

show="$build/show"
for f in velmor.exe velmor1.dat velmor2.dat velmor1.s3m velmor2.s3m; do
  [[ -f "$show/$f" ]] || { echo "sanitizer-show: $show/$f is missing" >&2; exit 1; }
done

mode=${1:-all}
case $mode in
  all|headless|live) ;;
  *) echo "usage: $0 [headless|live]" >&2; exit 2 ;;
esac

work=$(mktemp -d "${TMPDIR:-/tmp}/velmor-asan-XXXXXX")
trap 'rm -rf "$work"' EXIT

# The sanitizers' settings of a run whose reports go to the folder $1; more ASAN_OPTIONS in $2.
sanitizerEnv() {
  echo "ASAN_OPTIONS=log_path=$1/asan:halt_on_error=1:detect_leaks=1:abort_on_error=0${2:+:$2}"
  echo "LSAN_OPTIONS=suppressions=$top/scripts/lsan-suppressions.txt:print_suppressions=0"
  echo "UBSAN_OPTIONS=log_path=$1/ubsan:halt_on_error=1:print_stacktrace=1"
}

# Prints one line for the run $1 (its reports in $2, its exit status $3, its start time $4) and
# the reports when there are any; fails when the run was not clean.
judgeRun() {
  local name=$1 reports=$2 status=$3 start=$4 seconds found
  seconds=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { print b - a }')
  found=$(find "$reports" -name 'asan*' -o -name 'ubsan*' | sort)
  if [[ $status -ne 0 || -n "$found" ]] || grep -q -e 'runtime error:' -e 'Sanitizer' "$reports/stderr"; then
    echo "sanitizer-show: $name: FAILED (exit status $status, ${seconds}s)"
    for f in $found; do echo "--- $f"; head -60 "$f"; done
    grep -e 'runtime error:' -e 'Sanitizer' "$reports/stderr" | head -20 || true
    tail -5 "$reports/stderr"
    return 1
  fi
  printf 'sanitizer-show: %s: clean (%.1f s)\n' "$name" "$seconds"
}

# Seconds part one's music plays in the live run before the show is ended, and how long the
# music may take to begin (the sanitizer build starts slowly on a busy machine).
liveMusicSeconds=5
liveStartLimit=60

# The live show as a viewer runs it: the sanitizer build in a window on a private X server,
# playing into a private sound server with a null sink (bench/live_session.sh), on the real
# clock. The menu is answered with the Sound Blaster; once part one's music has played for
# liveMusicSeconds (a stream on the sound server), SIGTERM ends the show as a closed terminal
# does: the launcher passes it to part one and both end through their exit hooks, where the
# sound output closes, and their exits. (Ending part one by keys would take a minute and a half
# more: its intro reads no keys.) Allocation stacks are recorded with the slow unwinder so that
# the suppressions see the system libraries' named frames.
liveRun() {
  local reports=$work/live start status=0 pid playing=0 waited=0
  mkdir -p "$reports"
  for tool in Xvfb pulseaudio pactl; do
    if ! command -v $tool >/dev/null; then
      echo "sanitizer-show: live: skipped ($tool is not installed; scripts/setup.sh installs it)"
      return 0
    fi
  done
  # shellcheck source=SCRIPTDIR/../bench/live_session.sh
  . "$top/bench/live_session.sh"
  trap stopLiveSession EXIT  # liveRun runs in a subshell of its own
  if ! startLiveSession "$work/live-session"; then
    echo "sanitizer-show: live: FAILED (the X server or the sound server did not start)"
    return 1
  fi
  start=$(date +%s.%N)
  (
    cd "$show"
    mapfile -t sanitizers < <(sanitizerEnv "$reports" fast_unwind_on_malloc=0)
    exec env VELMOR_VIDEO=window VELMOR_CLOCK=real VELMOR_KEYS="1:4 1.5:2 2:3" "${sanitizers[@]}" \
        timeout 180 ./velmor.exe >"$reports/stdout" 2>"$reports/stderr" </dev/null
  ) &
  pid=$!
  # polls of a fifth of a second: the music plays once a stream has been there throughout
  while (( playing < liveMusicSeconds * 5 && waited < liveStartLimit * 5 )) && kill -0 $pid 2>/dev/null; do
    sleep 0.2
    if [[ -n $(pactl list short sink-inputs 2>/dev/null) ]]; then
      playing=$((playing + 1))
    else
      playing=0
      waited=$((waited + 1))
    fi
  done
  kill -TERM $pid 2>/dev/null || true
  wait $pid || status=$?
  if (( playing < liveMusicSeconds * 5 )); then
    echo "sanitizer-show: live: FAILED (part one's music did not play for ${liveMusicSeconds}s; exit status $status)"
    tail -5 "$reports/stderr"
    return 1
  fi
  judgeRun live "$reports" $status "$start"
}

# Machine times of the keys, in seconds from the launcher's start: the menu's "5", moments in the
# middle of effects, inside the end scroller, and while the end screen's cubes turn. The show's
# timing is fixed by the music's ticks.
runs=(
  "no-keys|0.5:5"
  "escape|0.5:5 144:ESC 300:SPACE"
  "other-keys|0.5:5 144:x 227:x 560:x 650:SPACE"
)

# the live run waits on the real clock for most of its time, so it runs beside the headless ones
[[ $mode == headless ]] || { liveRun >"$work/live.result" 2>&1 & livePid=$!; }

failed=0
if [[ $mode != live ]]; then
  for entry in "${runs[@]}"; do
    name=${entry%%|*}
    keys=${entry#*|}
    reports="$work/$name"
    mkdir -p "$reports"
    start=$(date +%s.%N)
    status=0
    (
      cd "$show"
      mapfile -t sanitizers < <(sanitizerEnv "$reports")
      exec env VELMOR_VIDEO=headless VELMOR_CLOCK=virtual SDL_AUDIODRIVER=dummy VELMOR_KEYS="$keys" \
          "${sanitizers[@]}" timeout 600 ./velmor.exe >"$reports/stdout" 2>"$reports/stderr" </dev/null
    ) || status=$?
    judgeRun "$name" "$reports" $status "$start" || failed=1
  done
fi
if [[ -n ${livePid:-} ]]; then
  wait "$livePid" || failed=1
  cat "$work/live.result"
fi
exit $failed

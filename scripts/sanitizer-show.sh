#!/usr/bin/env bash
# Builds the show with AddressSanitizer and UndefinedBehaviorSanitizer in build-asan and runs the
# whole show there, headless on the virtual clock: once without keys, once with ESC inside an
# effect, once with other keys inside effects, during the end scroller and on the end screen. Every program of the show (the launcher and both parts) writes its
# sanitizer reports into a file of its own; the script fails when a run does not end with exit
# code 0 or when any report was written.
#
#   scripts/sanitizer-show.sh            build and run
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

work=$(mktemp -d "${TMPDIR:-/tmp}/velmor-asan-XXXXXX")
trap 'rm -rf "$work"' EXIT

# Machine times of the keys, in seconds from the launcher's start: the menu's "5", moments in the
# middle of effects, inside the end scroller, and while the end screen's cubes turn. The show's
# timing is fixed by the music's ticks.
runs=(
  "no-keys|0.5:5"
  "escape|0.5:5 144:ESC 300:SPACE"
  "other-keys|0.5:5 144:x 227:x 560:x 650:SPACE"
)

failed=0
for entry in "${runs[@]}"; do
  name=${entry%%|*}
  keys=${entry#*|}
  reports="$work/$name"
  mkdir -p "$reports"
  start=$(date +%s.%N)
  status=0
  (
    cd "$show"
    env VELMOR_VIDEO=headless VELMOR_CLOCK=virtual SDL_AUDIODRIVER=dummy VELMOR_KEYS="$keys" \
        ASAN_OPTIONS="log_path=$reports/asan:halt_on_error=1:detect_leaks=1:abort_on_error=0" \
        UBSAN_OPTIONS="log_path=$reports/ubsan:halt_on_error=1:print_stacktrace=1" \
        timeout 600 ./velmor.exe >"$reports/stdout" 2>"$reports/stderr" </dev/null
  ) || status=$?
  seconds=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { print b - a }')
  found=$(find "$reports" -name 'asan*' -o -name 'ubsan*' | sort)
  if [[ $status -ne 0 || -n "$found" ]] || grep -q -e 'runtime error:' -e 'Sanitizer' "$reports/stderr"; then
    echo "sanitizer-show: $name: FAILED (exit status $status, ${seconds}s)"
    for f in $found; do echo "--- $f"; head -60 "$f"; done
    grep -e 'runtime error:' -e 'Sanitizer' "$reports/stderr" | head -20 || true
    tail -5 "$reports/stderr"
    failed=1
  else
    printf 'sanitizer-show: %s: clean (%.1f s)\n' "$name" "$seconds"
  fi
done
exit $failed

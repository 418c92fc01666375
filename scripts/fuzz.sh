#!/usr/bin/env bash
# Builds the libFuzzer harnesses with clang in build-fuzz and runs each for a bounded time
# (FUZZ_SECONDS, default 20) on a corpus of its own under build-fuzz/corpus; the archive harness
# damages the velmor.exe of a built show directory (FUZZ_SHOW, default build/show: run
# scripts/build.sh first). Fails when a harness finds a crash; the crashing input is left in
# build-fuzz/findings.
#
#   scripts/fuzz.sh                 every harness, 20 s each (about two minutes with the build)
#   FUZZ_SECONDS=600 scripts/fuzz.sh module    one harness, longer
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$top/build-fuzz
seconds=${FUZZ_SECONDS:-20}
harnesses=(${@:-archive effect_assets module midas_options mailbox settings})

show=${FUZZ_SHOW:-$top/build/show}
if [[ ! -f "$show/velmor.exe" ]]; then
  echo "fuzz.sh: no built show in $show (run scripts/build.sh, or set FUZZ_SHOW)" >&2
  exit 1
fi
export VELMOR_FUZZ_SHOW=$show
CXX=clang++ CC=clang cmake -S "$top" -B "$build" -DVELMOR_FUZZ=ON -DVELMOR_WERROR=OFF -DVELMOR_TESTS=OFF \
  -DVELMOR_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" --target "${harnesses[@]/%/_fuzz}"

mkdir -p "$build/findings"
failed=0
for h in "${harnesses[@]}"; do
  corpus=$build/corpus/$h
  mkdir -p "$corpus"
  # Seeds: the show's own module for the module harness, a few option texts for the others.
  case $h in
    module) cp -n "$show/velmor1.s3m" "$corpus/seed.s3m" 2>/dev/null || true ;;
    midas_options) printf -- '-m48000 -om' >"$corpus/seed1"; printf 's4' >"$corpus/seed2" ;;
    settings) printf '0.5:5 1:ESC\n0\n10\n7\nheadless\nvirtual\nnone\n589\non' >"$corpus/seed" ;;
  esac
  # The archive harnesses' input is a list of damages: let it grow to many at once from the start.
  extra=()
  [[ $h == archive || $h == effect_assets ]] && extra=(-len_control=0 -max_len=4096 -timeout=30)
  # Each refused setting is one line on stderr: the harness's own stderr is closed (the fuzzer's
  # report and a sanitizer's still come), or an hour would write gigabytes of them.
  [[ $h == settings ]] && extra=(-close_fd_mask=2)
  echo "fuzz.sh: $h for ${seconds}s"
  # Leak detection stays on: an input whose run leaves memory behind is a fault, since an hour of
  # such inputs would exhaust the 2 GB the harness may use.
  (cd "$build/findings" && exec "$build/fuzz/${h}_fuzz" -max_total_time="$seconds" \
      -max_len=65536 -timeout=10 -rss_limit_mb=2048 "${extra[@]}" -artifact_prefix="$build/findings/$h-" \
      "$corpus" >"$build/findings/$h.log" 2>&1) &
  pid=$!
  if ! wait $pid; then
    echo "fuzz.sh: $h FOUND A FAULT (see $build/findings/$h.log)"
    grep -m5 -E 'ERROR|runtime error|SUMMARY' "$build/findings/$h.log" || true
    failed=1
  else
    grep -m1 -E '^#[0-9]+.*DONE' "$build/findings/$h.log" || tail -1 "$build/findings/$h.log"
  fi
  # A harness's scratch folder (/tmp/velmor-fuzz-NAME-PID-XXXXXX) goes with its end.
  for left in /tmp/velmor-fuzz-*-"$pid"-*; do
    [[ -e $left ]] || continue
    echo "fuzz.sh: $h left $left behind"
    rm -rf "$left"
    failed=1
  done
done
exit $failed

#!/usr/bin/env bash
# The web module under node against the native build: the whole show headless on the virtual
# clock, with the same keys, must print the same text and capture the same frames, byte for byte.
#   node_show_test.sh NATIVE_SHOW_DIR WEB_MODULE.js RUN_NODE.js [EVERY]
set -euo pipefail
show=$(cd "$1" && pwd) module=$(realpath "$2") runner=$(realpath "$3") every=${4:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/native" "$work/web"
settings=(VELMOR_CLOCK=virtual VELMOR_KEYS="1:5 650:x" VELMOR_CAPTURE_EVERY="$every")

set +e
(cd "$show" && env VELMOR_VIDEO=headless "${settings[@]}" VELMOR_CAPTURE="$work/native" ./velmor.exe \
   > "$work/native.out" 2>&1 </dev/null)
native_status=$?
(cd "$work" && env "${settings[@]}" VELMOR_CAPTURE="$work/web" node "$runner" "$module" \
   > "$work/web.out" 2>&1 </dev/null)
web_status=$?
set -e

fail=0
if [ "$native_status" -ne 0 ] || [ "$web_status" -ne 0 ]; then
  echo "exit status: native $native_status, web $web_status (both should be 0)"
  fail=1
fi
if ! cmp -s "$work/native.out" "$work/web.out"; then
  echo "the printed text differs:"
  diff "$work/native.out" "$work/web.out" | head -20
  fail=1
fi
frames=$(ls "$work/native" | wc -l)
# the whole show: the menu, part one and part two leave tens of thousands of retraces
if [ "$frames" -lt $((40000 / every)) ]; then
  echo "only $frames frames captured natively; the show did not run through"
  fail=1
fi
if ! diff -rq "$work/native" "$work/web" > "$work/diff.txt"; then
  echo "$(wc -l < "$work/diff.txt") of $frames captured files differ or are missing, the first:"
  head -5 "$work/diff.txt"
  fail=1
fi
[ "$fail" -eq 0 ] && echo "$frames captured files and the printed text are the same"
exit "$fail"

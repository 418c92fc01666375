#!/usr/bin/env bash
# The web module under node reads its settings as the native build does, non-ASCII values
# included (they reach the module as their UTF-8 bytes): each case ends with the same status and
# prints the same first line natively and under node.
#   node_settings_test.sh NATIVE_SHOW_DIR WEB_MODULE.js RUN_NODE.js
set -uo pipefail
show=$(cd "$1" && pwd) module=$(realpath "$2") runner=$(realpath "$3")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cases=(
  "VELMOR_KEYS=1:ĵ"
  "VELMOR_KEYS=1:é"
  "VELMOR_CAPTURE_EVERY=ıİ"
  "VELMOR_CLOCK=virtuаl"
  "VELMOR_KEYS=1:5 650:x|MIDAS=-sÿ"
)
fail=0
for c in "${cases[@]}"; do
  IFS='|' read -r -a settings <<< "$c"
  (cd "$show" && env VELMOR_VIDEO=headless VELMOR_CLOCK=virtual "${settings[@]}" ./velmor.exe > "$work/native" 2>&1 </dev/null)
  native=$?
  (cd "$work" && env VELMOR_CLOCK=virtual "${settings[@]}" node "$runner" "$module" > "$work/web" 2>&1 </dev/null)
  web=$?
  if [ "$native" -ne "$web" ] || [ "$(head -1 "$work/native")" != "$(head -1 "$work/web")" ]; then
    echo "$c: native status $native, \"$(head -1 "$work/native")\"; node status $web, \"$(head -1 "$work/web")\""
    fail=1
  fi
done
[ "$fail" -eq 0 ] && echo "${#cases[@]} settings read alike"
exit "$fail"

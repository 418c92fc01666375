#!/usr/bin/env bash
# The live check of picture against sound, as a viewer has them (scripts/measure-sync.sh: the
# window under Xvfb, a private sound server, window and sound grabbed together by one ffmpeg).
# First the grab's own bias, from a known source; then a program in part two's 800 x 600 mode,
# started by the show's launcher in place of part one, whose clicks go through the show's sound
# output and whose screen is white at the retrace each click is due. The median of its offsets
# less the bias must be within 20 ms: the path every part's picture and music take live (the
# device's real latency as the server reports it, the pacer, the window, both clocks).
#
#   tests/live_sync_check.sh SHOW_DIR
set -euo pipefail
show=${1:?usage: live_sync_check.sh SHOW_DIR}
measure="$(cd "$(dirname "$0")/.." && pwd)/scripts/measure-sync.sh"
calibration=$("$measure" "$show" calibrate)
echo "$calibration"
bias=$(awk '$1 == "offset-mean-ms" { print $2 }' <<<"$calibration")
run=$(SVGA=1 "$measure" "$show" part)
echo "$run"
offset=$(awk '$1 == "offset-ms" { print $2 }' <<<"$run")
[ -n "$bias" ] && [ -n "$offset" ] || { echo "live_sync_check: no figure" >&2; exit 1; }
awk -v o="$offset" -v b="$bias" 'BEGIN {
  d = o - b
  printf "picture behind sound: %.1f ms (the grab'"'"'s bias %.1f ms taken off)\n", d, b
  exit (d <= 20 && d >= -20) ? 0 : 1
}'

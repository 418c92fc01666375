#!/usr/bin/env bash
# Prints one line per captured frame of the whole show (headless, virtual clock, every retrace):
# its MD5 and name. Compare the output before and after a change that must not alter the picture:
#   scripts/frame-hashes.sh > before.txt; ...; scripts/frame-hashes.sh > after.txt; cmp before.txt after.txt
# SHOW_DIR is the show directory (default build/show); KEYS the scripted keys (default: silent
# sound card, a key for the end screen).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
show=${SHOW_DIR:-$top/build/show}
keys=${KEYS:-1:5 650:x}
frames=$(mktemp -d)
trap 'rm -rf "$frames"' EXIT
(cd "$show" && VELMOR_VIDEO=headless VELMOR_CLOCK=virtual VELMOR_KEYS="$keys" \
   VELMOR_CAPTURE="$frames/f" VELMOR_CAPTURE_EVERY=1 ./velmor.exe >/dev/null 2>&1)
cd "$frames/f"
ls | xargs -P "$(nproc)" -n 2000 md5sum | sort -k2

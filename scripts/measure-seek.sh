#!/usr/bin/env bash
# Measures the window's seeks: the time from the key to the new picture, for a table of seeks
# forward (the show runs on from where it stands) and back (the show starts again from power-on
# and replays), each from a show started at a chapter, in a window on a virtual X server of the
# script's own (Xvfb), on the real clock, with sound card 1 (SDL's dummy driver takes the music at
# the real rate). The new picture is the first frame of the moment gone to, seen in the show's
# capture folder (every retrace is captured as it is latched for the window).
#
#   scripts/measure-seek.sh [BUILD_DIR] [REPEATS]     (defaults: build, 5)
#
# Prints one line per seek: what, median and worst over the repeats, in seconds. A run whose window
# could not be opened (the show then plays headless on the virtual clock, and no key reaches it;
# seen now and then on a loaded machine) is run again, and counted in the line.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
repeats=${2:-5}
show=$build/show
export SDL_AUDIODRIVER=dummy
unset VELMOR_VIDEO VELMOR_CLOCK VELMOR_KEYS VELMOR_CAPTURE VELMOR_MACHINE_FD VELMOR_START WAYLAND_DISPLAY
keys="1:1 1.5:1 2:1"
work=$(mktemp -d)
started=()
cleanup() { for pid in "${started[@]}"; do kill "$pid" 2>/dev/null || true; done; rm -rf "$work"; }
trap cleanup EXIT

display=:$((200 + RANDOM % 500))
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
started+=($!)
export DISPLAY=$display
sleep 1

# The chapters of this key script, from a run of the show.
(cd "$show" && VELMOR_VIDEO=headless VELMOR_CLOCK=virtual VELMOR_KEYS="$keys 700:x" \
   VELMOR_CHAPTERS="$work/chapters.txt" SDL_AUDIODRIVER=dummy ./velmor.exe >/dev/null 2>&1)
at() { awk -F '\t' -v n="$1" '$1 == n { print $2 }' "$work/chapters.txt"; }
now_s() { date +%s.%N; }
# The retrace of a capture file's name.
retrace_of() { local n=${1#frame-}; n=${n%.*}; [ -n "$n" ] || n=0; echo $((10#$n)); }

# seek NAME FROM_CHAPTER WAIT KEY DIRECTION: starts the show at the chapter, lets it play WAIT
# seconds, presses KEY and prints the seconds until the new picture.
seek() {
  local from=$1 wait=$2 key=$3 direction=$4 dir="$work/c$RANDOM$RANDOM" pid w before t0 t1 edge
  mkdir -p "$dir"
  cd "$show"
  VELMOR_KEYS="$keys" VELMOR_START="$from" VELMOR_CAPTURE="$dir" VELMOR_CAPTURE_EVERY=1 ./velmor.exe >/dev/null 2>"$dir.err" &
  pid=$!
  cd - >/dev/null
  started+=($pid)
  for _ in $(seq 100); do w=$(xdotool search --name '^Velmor' 2>/dev/null | head -1) && [ -n "$w" ] && break; sleep 0.1; done
  # the show plays from its start moment: its first frame is there
  for _ in $(seq 300); do [ -n "$(ls "$dir")" ] && break; sleep 0.05; done
  if grep -q "no window could be opened" "$dir.err"; then
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    rm -rf "$dir" "$dir.err"
    echo again
    return
  fi
  sleep "$wait"
  before=$(ls "$dir" | tail -1)
  edge=$(retrace_of "$before")
  # forward: a frame two seconds past the key's; back: one before the start's first frame
  local first
  first=$(ls "$dir" | head -1)
  if [ "$direction" = forward ]; then edge=$((edge + 140)); else edge=$(($(retrace_of "$first") - 2)); fi
  touch "$work/marker"
  t0=$(now_s)
  # (a seek back closes the window at the key press: the key's release then finds no window)
  xdotool key --window "$w" "$key" 2>/dev/null
  for _ in $(seq 5000); do
    if [ "$direction" = forward ]; then
      [ "$(retrace_of "$(ls "$dir" | tail -1)")" -ge "$edge" ] && break
    else
      # a frame before the start's first, or that one written anew (a seek back to it)
      [ "$(retrace_of "$(ls "$dir" | head -1)")" -le "$edge" ] && break
      [ "$dir/$first" -nt "$work/marker" ] && break
    fi
    sleep 0.002
  done
  t1=$(now_s)
  [ -n "${SEEK_TRACE:-}" ] && echo "$before $edge $(ls "$dir" | head -1) $(ls "$dir" | tail -1)" >&2
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  rm -rf "$dir" "$dir.err"
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f\n", b - a }'
}

table=(
  "next chapter, in the intro (ripple to cloudlogo)|ripple|1|Next|forward"
  "next chapter, beside the text (torus to cube)|torus|1|Next|forward"
  "next chapter, part one's last effect to its ending|pointcloud|1|Next|forward"
  "next chapter, part one's ending to part two's credits|ending|1|Next|forward"
  "ten seconds on, in an effect (plasma)|plasma|1|Right|forward"
  "ten seconds back, in an effect (plasma): from power-on|plasma|3|Left|back"
  "start of the chapter (rings): from power-on|rings|3|Home|back"
  "previous chapter, from the credits to part one's ending: from power-on|credits|3|Prior|back"
  "previous chapter, from the scroller to the credits: from power-on|scroller|3|Prior|back"
)
for row in "${table[@]}"; do
  # ROWS="4 7" measures only those rows of the table (counted from 1)
  row_number=$(( ${row_number:-0} + 1 ))
  if [ -n "${ROWS:-}" ] && ! [[ " $ROWS " == *" $row_number "* ]]; then continue; fi
  IFS='|' read -r what from wait key direction <<<"$row"
  times=()
  again=0
  while [ "${#times[@]}" -lt "$repeats" ] && [ "$again" -lt $((repeats * 2)) ]; do
    t=$(seek "$from" "$wait" "$key" "$direction")
    if [ "$t" = again ]; then again=$((again + 1)); else times+=("$t"); fi
  done
  printf '%s\n' "${times[@]}" | sort -n | awk -v what="$what" -v again="$again" '{ v[NR] = $1 } END {
    m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "%s | %.2f | %.2f | %s%s\n", what, m, v[NR], NR, again ? " (" again " run again: no window)" : "" }'
done

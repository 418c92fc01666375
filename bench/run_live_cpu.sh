#!/usr/bin/env bash
# Processor use of the live show as a viewer runs it: the whole show (menu answered with the
# Sound Blaster, the music mixed and played; a key at 650 s ends part two's end screen) in a
# 1280 x 960 window on a virtual X server, its sound going to a sound server's null sink, on the
# real clock. Prints each program's user and system seconds and its share of one core over the
# show's wall time, their sum, and the X server and the sound server apart.
#
# Each program's time is read from /proc five times a second while it runs (all its threads);
# the last reading before it ends counts, so up to 0.2 s of a program's end can be missed.
#
#   bench/run_live_cpu.sh SHOW_DIR [SECONDS]    (SECONDS: stop earlier; default the whole show)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
show=$(cd "${1:?usage: run_live_cpu.sh SHOW_DIR [SECONDS]}" && pwd)
limit=${2:-900}
work=$(mktemp -d /tmp/velmor-live-XXXXXX)
. "$here/live_session.sh"
trap 'stopLiveSession; rm -rf "$work"' EXIT
startLiveSession "$work" || { echo "no X server or sound server"; exit 1; }

# user and system clock ticks of a process, or nothing once it is gone
ticks() { awk '{ sub(/^.*\) /, ""); print $12, $13 }' "/proc/$1/stat" 2>/dev/null || true; }

read -r xUser0 xSystem0 < <(ticks "$xServerPid")
read -r sUser0 sSystem0 < <(ticks "$soundServerPid")
start=$(date +%s.%N)
(cd "$show" && VELMOR_VIDEO=window VELMOR_CLOCK=real VELMOR_KEYS="1:4 1.5:2 2:3 650:x" \
  exec ./velmor.exe </dev/null >/dev/null 2>"$work/show.err") &
launcher=$!
declare -A last name
name[$launcher]="launcher and window"
parts=0
end=$(echo "$start + $limit" | bc)
while kill -0 "$launcher" 2>/dev/null; do
  for pid in $launcher $(cat "/proc/$launcher/task/"*/children 2>/dev/null); do
    t=$(ticks "$pid")
    [[ -n $t ]] || continue
    if [[ -z ${name[$pid]:-} ]]; then parts=$((parts + 1)); name[$pid]="part $parts"; fi
    last[$pid]=$t
  done
  if (( $(echo "$(date +%s.%N) > $end" | bc) )); then kill -TERM "$launcher" 2>/dev/null || true; fi
  sleep 0.2
done
wait "$launcher" || true
wall=$(echo "$(date +%s.%N) - $start" | bc)
read -r xUser xSystem < <(ticks "$xServerPid")
read -r sUser sSystem < <(ticks "$soundServerPid")
hz=$(getconf CLK_TCK)
{
  for pid in "${!last[@]}"; do echo "${name[$pid]}|${last[$pid]}"; done | sort
  echo "X server (Xvfb)|$((xUser - xUser0)) $((xSystem - xSystem0))"
  echo "sound server|$((sUser - sUser0)) $((sSystem - sSystem0))"
} | awk -F'|' -v hz="$hz" -v wall="$wall" '
  function line(n, u, s) { printf "%-22s user %7.2f s  system %6.2f s  %5.2f%% of one core\n", n, u, s, 100 * (u + s) / wall }
  BEGIN { printf "wall %.1f s\n", wall }
  { split($2, t, " "); u = t[1] / hz; s = t[2] / hz
    if ($1 ~ /^(launcher|part)/) { su += u; ss += s } else if (!shown) { line("show, all programs", su, ss); shown = 1 }
    line($1, u, s) }'
grep -v '^$' "$work/show.err" | head -5 || true

#!/usr/bin/env bash
# Processor use of the live show as a viewer runs it: the whole show (menu answered with the
# Sound Blaster, the music mixed and played) in a 1280 x 960 window under a virtual X server,
# its sound to a sound server's null sink, on the real clock. Prints one line per program (user
# and system seconds, and the share of one core over the show's wall time) and their sum; the
# X server and the sound server are shown apart.
#
#   bench/run_live_cpu.sh SHOW_DIR [SECONDS]    (SECONDS: stop earlier; default the whole show)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
show=$(cd "${1:?usage: run_live_cpu.sh SHOW_DIR [SECONDS]}" && pwd)
limit=${2:-900}
work=$(mktemp -d /tmp/velmor-live-XXXXXX)
. "$here/live_session.sh"
trap 'stopLiveSession; [[ -n ${VELMOR_KEEP:-} ]] || rm -rf "$work"' EXIT
startLiveSession "$work" || { echo "no X server or sound server"; exit 1; }

# each part behind a wrapper that measures it
mkdir "$work/show"
cp "$show/velmor.exe" "$show/velmor1.s3m" "$show/velmor2.s3m" "$work/show/"
for part in velmor1 velmor2; do
  cp "$show/$part.dat" "$work/show/$part.real"
  printf '#!/bin/sh\nexec /usr/bin/time -f "%%U %%S %%e" -o %s/%s.cpu ./%s.real\n' "$work" "$part" "$part" >"$work/show/$part.dat"
  chmod +x "$work/show/$part.dat"
done
read -r xUser0 xSystem0 < <(processSeconds "$xServerPid")
read -r sUser0 sSystem0 < <(processSeconds "$soundServerPid")
(cd "$work/show" && VELMOR_VIDEO=window VELMOR_CLOCK=real VELMOR_KEYS="1:4 1.5:2 2:3" \
  /usr/bin/time -f "%U %S %e" -o "$work/launcher.cpu" timeout -s TERM "$limit" ./velmor.exe </dev/null >/dev/null 2>"$work/show.err") || true
read -r xUser xSystem < <(processSeconds "$xServerPid")
read -r sUser sSystem < <(processSeconds "$soundServerPid")
# the launcher's own time: /usr/bin/time counts its children (the parts) too
wall=$(tail -n 1 "$work/launcher.cpu" | awk "{ print \$3 }")
awk -v wall="$wall" -v w="$work" -v xu="$(echo "$xUser - $xUser0" | bc)" -v xs="$(echo "$xSystem - $xSystem0" | bc)" \
    -v su="$(echo "$sUser - $sUser0" | bc)" -v ss="$(echo "$sSystem - $sSystem0" | bc)" '
  function line(name, u, s) { printf "%-22s user %7.2f s  system %6.2f s  %5.2f%% of one core\n", name, u, s, 100 * (u + s) / wall }
  BEGIN {
    while ((getline l < (w "/launcher.cpu")) > 0) split(l, a, " ")
    for (p = 1; p <= 2; p++) {
      u[p] = s[p] = 0
      while ((getline l < (w "/velmor" p ".cpu")) > 0) { split(l, b, " "); u[p] = b[1]; s[p] = b[2] }
    }
    printf "wall %.1f s\n", wall
    line("launcher and window", a[1] - u[1] - u[2], a[2] - s[1] - s[2])
    line("part one", u[1], s[1])
    line("part two", u[2], s[2])
    line("show, all programs", a[1], a[2])
    line("X server (Xvfb)", xu, xs)
    line("sound server", su, ss)
  }'
grep -v '^$' "$work/show.err" | head -5 || true

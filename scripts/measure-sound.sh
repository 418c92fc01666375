#!/usr/bin/env bash
# Measures the sound output on the real clock: the show runs headless with its music through a
# private pulseaudio server of its own with a null sink, for SECONDS (the whole show is about 650),
# and the server's log is read for underruns of the show's streams and for the latency it gave
# them. With STRESS_AT, every core is kept busy for STRESS_FOR seconds (default 60) from that
# second on (stress-ng). Run as root, the server and the show run as the user nobody, so that
# neither gets a scheduling priority an ordinary user would not have.
#
#   scripts/measure-sound.sh SHOW_DIR SECONDS [STRESS_AT [STRESS_FOR]]
#
# Prints "name value" lines: underruns, the server's final latency per stream, and the seconds
# at which the underruns were logged (counted from the show's start).
set -euo pipefail
show=$(cd "$1" && pwd)
seconds=$2
stress_at=${3:-}
stress_for=${4:-60}
work=$(mktemp -d)
started=()
cleanup() {
  for pid in "${started[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

. "$(dirname "$0")/sound-server.sh"
server_start=$(date +%s.%N)
start_sound_server "$work" measure-sound --log-level=debug --log-time=true

cd "$show"
begin=$(date +%s.%N)
SDL_AUDIODRIVER=pulseaudio VELMOR_VIDEO=headless VELMOR_CLOCK=real \
  VELMOR_KEYS="1:1 1.5:1 2:1 650:x" "${as_user[@]}" ./velmor.exe </dev/null >/dev/null 2>&1 &
show_pid=$!
started+=($show_pid)
if [ -n "$stress_at" ]; then
  sleep "$stress_at"
  stress-ng --cpu "$(nproc)" --timeout "$stress_for" >/dev/null 2>&1 &
  started+=($!)
  sleep "$(awk -v s="$seconds" -v a="$stress_at" 'BEGIN { print (s > a ? s - a : 0) }')"
else
  sleep "$seconds"
fi
stop=$(date +%s.%N)
kill -TERM "$show_pid" 2>/dev/null || true
wait "$show_pid" 2>/dev/null || true
sleep 0.5

# The server's log counts seconds from its own start. A stream that runs dry as the show closes
# it (between the parts, at the end) is no underrun: only those logged before the show was told
# to end and not within half a second before their stream was freed count.
echo "seconds $seconds"
if [ -n "$stress_at" ]; then echo "stress-from $stress_at"; echo "stress-seconds $stress_for"; fi
grep -o "Final latency [0-9.]* ms" "$work/pa.log" | awk '{ print "stream-latency-ms", $3 }'
grep -E "(Implicit|Actually) underrun of|Freeing input" "$work/pa.log" |
  awk -v server="$server_start" -v begin="$begin" -v stop="$stop" '
    { line = $0; sub(/^\( */, "", line); t = line + 0 }
    /underrun of/ { if (t < stop - server) u[++nu] = t; next }
    { f[++nf] = t }
    END {
      for (i = 1; i <= nu; i++) {
        closing = 0
        for (j = 1; j <= nf; j++) if (f[j] >= u[i] && f[j] <= u[i] + 0.5) closing = 1
        if (closing) { printf "closing-at %.3f\n", u[i] - (begin - server); continue }
        n++; printf "underrun-at %.3f\n", u[i] - (begin - server)
      }
      print "underruns", n + 0
    }'

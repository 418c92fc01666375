#!/usr/bin/env bash
# Measures picture against sound in the live show as a viewer has them: the launcher in a window
# on a virtual X server of the script's own (Xvfb), its sound going to a private pulseaudio with a
# null sink, and the window and the sink's monitor grabbed together by one ffmpeg (x11grab and
# -f pulse, both stamped with the wall clock). At the moment asked for, the script finds the
# sound's onsets (the first sound after 0.3 s of silence) and the picture's moment near each (the
# first frame that lights up after it was black, or the first that changes after it stood still),
# and prints how far apart they are against how far apart the machine puts them.
#
#   scripts/measure-sync.sh [SHOW_DIR] [MOMENT] [STOP_AT]
#     MOMENT  part1: part one's music start (the Sound Blaster chosen in the menu)
#             part2: part two's start (ESC in part one's first effect, at 100 s)          (default part2)
#             pause: the machine paused for 2 s at 123 s, ten seconds into part two
#             calibrate: not the show but a known source (bench/run_sync_flash, built beside the
#                        show): a flash shown when its click is heard, as the sound server says;
#                        the offset is the grab's own bias, to take from the show's figures
#             output: the same clicks through the show's sound output, each flash at its click's
#                     due time: the output's own offset (less the grab's bias)
#             machine: a program on the machine in its window on the real clock, its clicks
#                      through the show's output, its screen white at the retrace each is due:
#                      the live path of picture and sound, the show's own programs aside
#             part: the same program in place of part one, started by the show's launcher
#             (SVGA=1: machine and part in part two's 800 x 600 mode)
#     STOP_AT a second of the show at which part one's process is stopped for 5 s (SIGSTOP,
#             SIGCONT) before the grab: the figure after a stall
#   KEEP=DIR keeps the grab's log, sound and per-frame figures; GRAB_FOR=SECONDS shortens part
#   two's grab; REFERENCE=FILE REFERENCE_AT=SECONDS [REACH_MS=800] also compares both with a
#   recording of the show (see below), which the onsets alone cannot do where the device came up
#   after the music was due and skipped its first moments; BIAS_MS=the grab's bias (calibrate's
#   offset-mean-ms) then also prints the figure with it and the recording's own lateness taken off
#   (picture-behind-sound-ms). The recording: in the show directory
#     VELMOR_RECORD=ref.mkv VELMOR_RECORD_RATE=machine VELMOR_KEYS="0.5:4 0.6:2 0.7:1 100:ESC" ./velmor.exe
#   and REFERENCE_AT is the music's start there: 112.736 for part2, 7.976 for part1 (the chapters
#   "credits" and "intro" of VELMOR_CHAPTERS on the virtual clock), 123.0 for pause.
#
# Prints "name value" lines; offset-ms is the picture's lateness behind the sound (negative: the
# sound is late), the median over the onsets found (offsets-ms lists them, offset-spread-ms gives
# the least and the most), corrected for where the machine itself puts the two at part two's start
# (the first light of its fade comes 31 ms after its music's start on the virtual clock). For part
# one it is the raw distance: the intro lights up seconds into its music by design.
set -euo pipefail
show=$(cd "${1:-build/show}" && pwd)
moment=${2:-part2}
stop_at=${3:-}
work=$(mktemp -d)
started=()
cleanup() {
  for pid in "${started[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

program=(${SHOW_WRAPPER:-} ./velmor.exe)
case "$moment" in
  part1) keys="0.5:4 0.6:2 0.7:1"; grab_from=0.5; grab_for=15; machine_ms=0; event=light ;;
  part2) keys="0.5:4 0.6:2 0.7:1 100:ESC"; grab_from=101; grab_for=${GRAB_FOR:-45}; machine_ms=31; event=light ;;
  # the machine stands 2 s, ten seconds into part two (which starts at about 113 s, after part
  # one's ending), with its music playing and its picture
  # moving: the music comes back where it stood, and so does the picture, at the retrace after the
  # pause (the machine puts the two half a retrace apart on average)
  pause) keys="0.5:4 0.6:2 0.7:1 100:ESC 123:PAUSE 125:PAUSE"; grab_from=121; grab_for=8; machine_ms=7; event=change ;;
  # a known source: a flash shown when its click is heard, as the sound server says (see
  # bench/run_sync_flash.cpp): what the grab makes of picture and sound that are together
  calibrate) program=("$show/../bench/run_sync_flash" 16); keys=""; grab_from=1.5; grab_for=13; machine_ms=0
    event=light ;;
  # the same through the show's own sound output, the flash at each click's due time: what the
  # output puts between sound and picture, the grab's bias (calibrate) still in it
  output) program=("$show/../bench/run_sync_flash" 16 output); keys=""; grab_from=1.5; grab_for=13; machine_ms=0
    event=light ;;
  # a program on the machine in its window, its clicks through the show's output and its screen
  # white at the retrace each is due: the whole live path, the show's own programs aside
  machine) program=("$show/../bench/run_sync_flash" 16 machine ${SVGA:+svga}); keys=""; grab_from=1.5; grab_for=13; machine_ms=0
    event=light ;;
  # the same program as part one of the show, started by its launcher after the sound menu: the
  # show's own window and hand-over of a part's frames
  part) keys="0.5:4 0.6:2 0.7:1"; grab_from=9; grab_for=13; machine_ms=0; event=light ;;
  *) echo "measure-sync: MOMENT is part1, part2, pause, calibrate, output, machine or part" >&2; exit 2 ;;
esac

if [ "$moment" = part ]; then
  mkdir "$work/show"
  for f in "$show"/*; do ln -s "$f" "$work/show/"; done
  rm "$work/show/velmor1.dat"
  printf '#!/bin/sh\nexec "%s" 16 part %s\n' "$show/../bench/run_sync_flash" "${SVGA:+svga}" >"$work/show/velmor1.dat"
  chmod 755 "$work/show/velmor1.dat"
  show=$work/show
fi

# The virtual X server, on a display number it finds free itself.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
started+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "measure-sync: Xvfb did not start" >&2; exit 1; }
export DISPLAY=:$(head -1 "$work/display")

# The sound server.
. "$(dirname "$0")/sound-server.sh"
start_sound_server "$work" measure-sync --log-level=info
# A null sink with no stream renders in blocks of two seconds, and takes up to that long to follow
# a new stream's latency (a device's sink follows at once, and a desktop's sink mostly runs): a
# silent stream with a 20-ms latency keeps it running with a latency of that size.
pacat --playback --raw --latency-msec=20 --stream-name=keep-running /dev/zero &
started+=($!)

cd "$show"
begin=$(date +%s.%N)
SDL_AUDIODRIVER=pulseaudio VELMOR_VIDEO=window VELMOR_CLOCK=real VELMOR_KEYS="$keys" \
  "${program[@]}" </dev/null >"$work/show.out" 2>&1 &
show_pid=$!
started+=($show_pid)
geometry=""
for _ in $(seq 100); do
  geometry=$(xwininfo -root -tree 2>/dev/null | grep '"Velmor"' | grep -o '[0-9]*x[0-9]*+[0-9]*+[0-9]*' | head -1 || true)
  [ -n "$geometry" ] && break
  sleep 0.1
done
[ -n "$geometry" ] || { echo "measure-sync: no window" >&2; exit 1; }
size=${geometry%%+*}
offset=${geometry#*+}
x=${offset%%+*}
y=${offset#*+}

if [ -n "$stop_at" ]; then
  sleep "$(awk -v a="$stop_at" -v b="$begin" -v n="$(date +%s.%N)" 'BEGIN { d = a - (n - b); print (d > 0 ? d : 0) }')"
  part=$(pgrep -P "$show_pid" | head -1)
  kill -STOP "$part"; sleep 5; kill -CONT "$part"
  echo "stopped-at $stop_at"
fi
sleep "$(awk -v a="$grab_from" -v b="$begin" -v n="$(date +%s.%N)" 'BEGIN { d = a - (n - b); print (d > 0 ? d : 0) }')"

# The grab's sound clock, shared by the comparisons below. ffmpeg stamps each packet of the
# sink's monitor with the wall clock less the latency the server reports for the grab's stream,
# smoothed; the first packet's stamp comes before the smoothing has settled and is off by tens of
# milliseconds, differently in every run (timing every sample from it made the calibration move
# by 10 to 20 ms from run to run). So a sample's time is its place in the stream counted from the
# first packet, plus the median of how far the packets' stamps stand from that count within two
# seconds of it, the first second of packets left out.
cat >"$work/grabclock.py" <<'EOF'
import re
RATE = 44100  # the rate the grab's sound is written at
def stamp(line):
    # The filters print a time in six digits only: the whole pts in the stream's time base is
    # exact (wall-clock microseconds for both inputs with -copyts; the base is found from the two).
    pts = int(re.search(r"\bpts:(-?\d+)", line).group(1))
    approx = float(re.search(r"pts_time:([-+0-9.e]+)", line).group(1))
    if pts == 0: return 0.0
    base = min((1e-6, 1 / 44100, 1 / 48000, 1e-3, 1 / 90000, 1 / 1000), key=lambda b: abs(b * pts - approx))
    return pts * base
class SoundClock:
    def __init__(self, log, shift=0.0):
        packets, count, self.rate = [], 0, None
        for line in open(log, errors="replace"):
            if "Parsed_ashowinfo" in line and "pts_time:" in line:
                self.rate = self.rate or int(re.search(r"\brate:(\d+)", line).group(1))
                packets.append((stamp(line) + shift, count / self.rate))
                count += int(re.search(r"nb_samples:(\d+)", line).group(1))
        self.first = packets[0][0] if packets else None
        settled = [p for p in packets if p[1] >= 1.0] or packets
        self.marks = [(at, at - self.first - counted) for at, counted in settled]
    def lead(self, t):
        near = sorted(r for at, r in self.marks if abs(at - t) <= 2.0) or sorted(r for _, r in self.marks)
        return near[len(near) // 2]
    def at(self, i):  # the time of sample i of the written sound
        t = self.first + i / RATE
        return t + self.lead(t)
    def index(self, t):  # the written sound's sample at time t
        return (t - self.first - self.lead(t)) * RATE
EOF

# One ffmpeg, two inputs on the wall clock: each frame's mean brightness (showinfo) with its
# time, and the sound as raw samples with the time of each packet (ashowinfo).
ffmpeg -hide_banner -nostdin -y -loglevel info -copyts \
  -thread_queue_size 1024 -f x11grab -framerate 100 -video_size "$size" -t "$grab_for" -i "$DISPLAY+$x,$y" \
  -thread_queue_size 1024 -f pulse -t "$grab_for" -i null.monitor \
  -map 0:v -vf "scale=128:96,format=gray,signalstats,metadata=mode=print" \
  -f null - \
  -map 1:a -af ashowinfo -ac 1 -ar 44100 -f s16le "$work/sound.raw" 2>"$work/grab.log" || true

keep=${KEEP:-}  # a folder for the grab's log, its sound and per-frame figures, kept after the run
if [ -n "$keep" ]; then cp "$work/grab.log" "$work/sound.raw" "$work/show.out" "$keep/" || true; fi
known=0
case "$moment" in calibrate|output|machine|part) known=1 ;; esac
python3 - "$work/grab.log" "$work/sound.raw" "$machine_ms" "$event" "$keep" "$work" "$known" <<'EOF' || [ -n "${REFERENCE:-}" ]
import struct, sys
log, raw, machine_ms, event, keep = sys.argv[1], sys.argv[2], float(sys.argv[3]), sys.argv[4], sys.argv[5]
sys.path.insert(0, sys.argv[6])
known = sys.argv[7] == "1"
from grabclock import stamp, SoundClock
frames, at, avg = [], None, None
for line in open(log, errors="replace"):
    if "Parsed_metadata" in line and "pts_time:" in line:
        at = stamp(line)
    elif "lavfi.signalstats.YAVG=" in line and at is not None:
        avg = float(line.split("=")[-1])
    elif "lavfi.signalstats.YDIF=" in line and at is not None and avg is not None:
        frames.append((at, avg, float(line.split("=")[-1]))); at = avg = None
clock = SoundClock(log)
first_audio = clock.first
data = open(raw, "rb").read()
samples = struct.unpack("<%dh" % (len(data) // 2), data[: len(data) // 2 * 2])
rate = 44100
if not frames or first_audio is None or not samples:
    print("measure-sync: the grab holds no picture or no sound", file=sys.stderr); sys.exit(1)
# the onsets: each first sample above 150 after at least 0.3 s below it, with a sample above 300
# within 10 ms (the grab's start counts as silence before part one's music and the calibration's
# clicks: both begin in silence; part two's comes after part one's music has faded out)
# (the music's first attack rises over a few samples: the onset is its first sample above 150)
onsets, quiet = [], (rate if machine_ms == 0 else 0)
for i, v in enumerate(samples):
    if abs(v) >= 150:
        if quiet >= 0.3 * rate and any(abs(w) > 300 for w in samples[i:i + rate // 100]):
            onsets.append(clock.at(i))
        quiet = 0
    else:
        quiet += 1
if not onsets:
    print("measure-sync: no onset after a silence in the grab", file=sys.stderr); sys.exit(1)
if keep:
    with open(keep + "/frames.txt", "w") as out:
        for t, b, d in frames: out.write("%.4f %.3f %.3f\n" % (t - onsets[0], b, d))
# for each onset the picture's moment: "light", the first frame from 0.2 s before the onset on
# brighter than the picture stood then (the window's mean brightness: a grab has no noise, any
# rise is the picture's); "change", the first frame from then on that differs from the one
# before it (the picture stood still while the sound was silent)
offsets = []
for onset in onsets:
    if event == "light":
        near = [b for t, b, _ in frames if onset - 1 <= t <= onset - 0.2]
        black = max(near) if near else 0
        moment = next((t for t, b, _ in frames if t > onset - 0.2 and b > black + 0.02), None)
    else:
        moment = next((t for t, _, d in frames if t > onset - 0.2 and d > 0.05), None)
    # (the known sources' clicks each have a flash within a few ms: a click without one, the
    # output's first on a sound server just started, whose sink takes a second or two to settle,
    # is left out rather than matched with the next flash)
    if moment is not None and moment < onset + (0.2 if known else 1):
        offsets.append(1000 * (moment - onset) - machine_ms)
if not offsets:
    print("measure-sync: no picture moment near an onset", file=sys.stderr); sys.exit(1)
gaps = [b[0] - a[0] for a, b in zip(frames, frames[1:])]
print("grab-frame-interval-ms %.1f" % (1000 * sorted(gaps)[len(gaps) // 2]))
print("sound-onset-s %.3f" % (onsets[0] - frames[0][0]))
print("offsets-ms " + " ".join("%.1f" % o for o in offsets))
s = sorted(offsets)
print("offset-ms %.1f" % s[len(s) // 2])
print("offset-spread-ms %.1f %.1f" % (s[0], s[-1]))
# the grab sees a moment at its next frame (10 ms apart): the clicks fall at every phase of that,
# so their mean is the calibration's figure
print("offset-mean-ms %.1f" % (sum(s) / len(s)))
EOF

# Against a recording of the same show (REFERENCE=FILE, made on the virtual clock with the same
# keys but the pause; REFERENCE_AT=SECONDS, the recording's moment of the grab's first onset, near
# enough: both lags are searched 0.8 s either side), where picture and sound are exactly on machine
# time: the picture's lag behind the recording and the sound's are found each by correlation (the
# window's mean brightness, 1-ms steps, over 2 s from the onset; the sound's loudness in 1-ms
# steps over 1.5 s from it), and their difference is how far the picture is behind the sound,
# whatever the music's first moments the device skipped and whatever the machine puts between
# a music start and a picture.
if [ -n "${REFERENCE:-}" ]; then
  ref_from=$(awk -v a="${REFERENCE_AT:?REFERENCE_AT: the moment in the recording}" 'BEGIN { print (a > 3 ? a - 3 : 0) }')
  ffmpeg -hide_banner -nostdin -loglevel info -ss "$ref_from" -t 13 -i "$REFERENCE" \
    -map 0:v -vf "scale=128:96,format=gray,signalstats,metadata=mode=print" -f null - \
    -map 0:a -af ashowinfo -ac 1 -ar 44100 -f s16le "$work/ref.raw" 2>"$work/ref.log" || true
  python=python3  # one with numpy (the fast, thorough search of the sound's lag) when there is one
  for p in python3 /usr/bin/python3; do "$p" -c "import numpy" 2>/dev/null && { python=$p; break; }; done
  "$python" - "$work/grab.log" "$work/sound.raw" "$work/ref.log" "$work/ref.raw" "$ref_from" "$REFERENCE_AT" \
    "$([ "$moment" = pause ] && echo 0 || echo 0.3)" "${REACH_MS:-800}" "$([ "$moment" = part1 ] && echo 1 || echo 0)" "$work" \
    "$([ "$moment" = part1 ] && echo 0 || echo 1)" "${BIAS_MS:-}" <<'EOF'
import struct, sys
grab, raw, ref_log, ref_raw, ref_from, ref_at, before = sys.argv[1:8]
ref_from, ref_at, before = float(ref_from), float(ref_at), float(before)
sys.path.insert(0, sys.argv[10])
from grabclock import stamp, SoundClock
rate = 44100
def read(log, shift):
    frames, at = [], None
    for line in open(log, errors="replace"):
        if "Parsed_metadata" in line and "pts_time:" in line: at = stamp(line) + shift
        elif "lavfi.signalstats.YAVG=" in line and at is not None:
            frames.append((at, float(line.split("=")[-1]))); at = None
    return frames, SoundClock(log, shift)
def samples(path):
    d = open(path, "rb").read()
    return struct.unpack("<%dh" % (len(d) // 2), d[: len(d) // 2 * 2])
live_frames, live_clock = read(grab, 0)
ref_frames, ref_clock = read(ref_log, ref_from)
live_s, ref_s = samples(raw), samples(ref_raw)
def onset(s, clock, quiet):
    for i, v in enumerate(s):
        if abs(v) >= 150:
            if quiet >= 0.3 * rate and any(abs(w) > 300 for w in s[i:i + rate // 100]): return clock.at(i)
            quiet = 0
        else: quiet += 1
    return None
# (part one's grab begins in the menu's silence; the others in music)
o_live = onset(live_s, live_clock, rate if sys.argv[9] == "1" else 0)
if o_live is None: sys.exit("measure-sync: no onset in the grab")
# 1-ms series: loudness (mean absolute sample) and the latest frame's brightness
def loudness(s, clock, start, n):
    out = []
    for k in range(n):
        i = int(round(clock.index(start + k / 1000)))
        seg = s[max(0, i):max(0, i + rate // 1000)]
        out.append(sum(abs(v) for v in seg) / max(1, len(seg)))
    return out
def brightness(frames, start, n):
    out, j = [], 0
    for k in range(n):
        t = start + k / 1000
        while j + 1 < len(frames) and frames[j + 1][0] <= t: j += 1
        out.append(frames[j][1])
    return out
def z(v):
    m = sum(v) / len(v); sd = (sum((x - m) ** 2 for x in v) / len(v)) ** 0.5 or 1
    return [(x - m) / sd for x in v]
def best_lag(live, ref_at_lag, reach):
    a = z(live); best = None
    for lag in range(-reach, reach + 1):
        b = ref_at_lag(lag)
        if b is None: continue
        b = z(b); c = sum(x * y for x, y in zip(a, b)) / len(a)
        if best is None or c > best[1]: best = (lag, c)
    return best
n_sound, n_picture, reach = 1500, 2000, int(sys.argv[8])
live_loud = loudness(live_s, live_clock, o_live, n_sound)
ref_loud = loudness(ref_s, ref_clock, ref_at - reach / 1000, n_sound + 2 * reach)
# the loudness alone leaves a music's beats to choose from, and a short stretch of the waveform
# a held note's periods (part two's music begins on one: lags 27 ms apart matched alike over the
# first 1.5 s): the thirty best lags by loudness, at least 6 ms apart, are each looked at again on
# the waveform at eight moments of the grab (0.05 s and every second from 1 to 7 s after the
# onset, 30 ms each, every third sample within 4 ms of the lag, each moment on its own: the
# output's ratio moves the lag by a few ms over that): the music's notes change over those seconds
# and line up at all eight for the right lag only; the best lag by the sum is then found sample by
# sample over 0.3 s within a millisecond (the output's resampling keeps the waveform within a
# fraction of a sample over that while its ratio is near 1)
def ranked(live, ref_at_lag, reach):
    a = z(live); out = []
    for lag in range(-reach, reach + 1):
        b = ref_at_lag(lag)
        if b is None: continue
        b = z(b); out.append((sum(x * y for x, y in zip(a, b)) / len(a), lag))
    out.sort(reverse=True)
    picked = []
    for c, lag in out:
        if all(abs(lag - q) >= 6 for _, q in picked): picked.append((c, lag))
        if len(picked) == 30: break
    return picked
def wave_at(s, clock, t, n):
    i = int(round(clock.index(t)))
    return s[i:i + n] if i >= 0 and i + n <= len(s) else None
def wave_match(at, n, lags):
    a = wave_at(live_s, live_clock, o_live + at, n)
    if a is None: return []
    a = z(a); out = []
    for lag in lags:
        b = wave_at(ref_s, ref_clock, ref_at + at + lag / 1000, n)
        if b is not None: out.append((sum(x * y for x, y in zip(a, z(b))) / n, lag))
    return sorted(out, reverse=True)
step = 1000 / rate  # ms
moments = (0.05, 1, 2, 3, 4, 5, 6, 7)
try:
    import numpy as np
except ImportError:
    np = None
if np is not None:
    # with numpy: every lag within the reach, sample by sample, over 0.2 s from the first moment
    # (a window that long tells the held note's periods apart where 30 ms cannot)
    n = rate // 5
    total = None
    for at in moments[:1]:
        a = wave_at(live_s, live_clock, o_live + at, n)
        first = int(round(ref_clock.index(ref_at + at - reach / 1000)))
        a = np.asarray(a, float); a = (a - a.mean()) / (a.std() or 1)
        b = np.asarray(ref_s[max(0, first):first + 2 * reach * rate // 1000 + n], float)
        c = np.correlate(b, a, "valid")
        sums = np.concatenate(([0.0], np.cumsum(b))); squares = np.concatenate(([0.0], np.cumsum(b * b)))
        mean = (sums[n:] - sums[:-n]) / n
        sd = np.sqrt(np.maximum((squares[n:] - squares[:-n]) / n - mean * mean, 1e-9))
        total = c / (n * sd)
        if first < 0: total = np.concatenate((np.full(-first, -1.0), total))
    lag = (int(np.argmax(total)) / rate - reach / 1000) * 1000
else:
    scored = []
    for _, lag in ranked(live_loud, lambda lag: ref_loud[lag + reach:lag + reach + n_sound], reach):
        near = [lag + k * step for k in range(-4 * rate // 1000, 4 * rate // 1000 + 1, 3)]
        found = [wave_match(at, 3 * rate // 100, near) for at in moments]
        scored.append((sum(f[0][0] for f in found if f), found[0][0][1] if found[0] else lag))
    lag = max(scored)[1]
c, lag = wave_match(0.05, int(0.3 * rate), [lag + k * step for k in range(-rate // 1000, rate // 1000 + 1)])[0]
sound = (lag, c)
p0 = o_live - before
live_pic = brightness(live_frames, p0, n_picture)
ref_pic = brightness(ref_frames, ref_at - before - reach / 1000, n_picture + 2 * reach)
picture = best_lag(live_pic, lambda lag: ref_pic[lag + reach:lag + reach + n_picture], reach)
# live time t shows the recording's moment t - o_live + ref_at + lag
print("sound-lag-ms %.1f (waveform correlation %.2f)" % (sound[0], sound[1]))
print("picture-lag-ms %d (correlation %.2f)" % (picture[0], picture[1]))
print("offset-against-recording-ms %.1f" % (sound[0] - picture[0]))
# A recording's frame shows the last retrace at or before its time. In a mode whose retraces are
# not the recording's frames (part two's 60.317 Hz in a recording at the machine's 70.086 or at
# 60 frames a second) each retrace first shows at the next frame, on average half a frame
# interval after it: the recording's picture stands that much late, which makes the live picture
# look that much earlier. Part one's modes at the machine's rate are a frame a retrace.
gaps = sorted(b[0] - a[0] for a, b in zip(ref_frames, ref_frames[1:]))
late = 500 * gaps[len(gaps) // 2] if sys.argv[11] == "1" else 0.0
bias = float(sys.argv[12]) if sys.argv[12] else None
print("reference-picture-late-ms %.1f" % late)
if bias is not None:
    # the grab's own bias (calibrate) taken off: positive, the picture is behind the sound
    print("picture-behind-sound-ms %.1f" % (sound[0] - picture[0] + late - bias))
EOF
fi
grep -o "Final latency [0-9.]* ms" "$work/pa.log" | awk '{ print "stream-latency-ms", $3 }' || true

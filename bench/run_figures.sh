#!/usr/bin/env bash
# Measures the figures of BENCHMARKS.md on this machine and prints them, one line each:
#   - the whole show on the virtual clock, headless: plain, capturing every frame, recorded
#     serially and in spans, on every core and on two, in each container (as speed against real
#     time: the show's length over the host time it took)
#   - one frame of each effect (the Google Benchmarks bench/effects_*_bench), the window's
#     composing of effects' frames (bench/present_bench), and the machine's side of each frame
#     handed to the window (bench/latch_bench)
#   - processor use of the live show in a window under Xvfb with a sound server, per program
#     (bench/run_live_cpu.sh), and the time from a key to the picture and the intervals between
#     presented frames (bench/run_live_timing)
#   - start-up to the first menu frame (bench/run_startup), headless and in a window
#   - peak memory of each program
#
#   bench/run_figures.sh BUILD_DIR        (the `bench` target runs it)
#
# VELMOR_BENCH_RUNS (default 5) sets the repetitions of the quick figures, VELMOR_BENCH_CPU_SECONDS
# (default: the whole show, about eleven minutes) how long the live show runs for its processor
# use. The whole run takes about twenty-five minutes, most of it the recording and the live show.
set -euo pipefail

build=$(cd "${1:?usage: run_figures.sh BUILD_DIR}" && pwd)
show=$build/show
runs=${VELMOR_BENCH_RUNS:-5}
cpuSeconds=${VELMOR_BENCH_CPU_SECONDS:-900}
work=$(mktemp -d /tmp/velmor-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT

# the menu: Sound Blaster at port 220h, IRQ 7, so the music is mixed as in a real show
keys="1:4 1.5:2 2:3"
export SDL_AUDIODRIVER=dummy VELMOR_VIDEO=headless VELMOR_CLOCK=virtual
unset VELMOR_CAPTURE VELMOR_RECORD VELMOR_RECORD_PIPES VELMOR_RECORD_SPANS VELMOR_RECORD_PART VELMOR_RECORD_RATE VELMOR_RECORD_QUALITY

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }
# median, smallest and largest of the numbers on standard input
spread() { sort -g | awk '{ v[NR] = $1 } END { printf "median %.2f (min %.2f, max %.2f, n=%d)", v[int((NR + 1) / 2)], v[1], v[NR], NR }'; }
ratios() { awk -v len="$1" '{ printf "%.1f\n", len / $1 }'; }

cd "$show"
echo "host: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"

# ---- the whole show, recorded; its length is the recording's ----
start=$(now)
VELMOR_KEYS="$keys" VELMOR_RECORD="$work/show.mp4" ./velmor.exe </dev/null >/dev/null 2>"$work/record.err"
recordSeconds=$(elapsed "$start" "$(now)")
showLength=$(sed -n 's/.*recorded .*(\([0-9.]*\) s).*/\1/p' "$work/record.err")
echo "show length: ${showLength} s of machine time"
echo "recorded (.mp4, 1280x960 H.264 + AAC, 60 fps): $(echo "$recordSeconds" | ratios "$showLength" | spread)x real time, $(stat -c %s "$work/show.mp4" | awk '{ printf "%.0f MB", $1 / 1e6 }')"
rm -f "$work/show.mp4"

# ---- the recording in spans on every core and on two, and the size of each container ----
# record NAME SPANS CPUS FILE: the speed against real time and the file's size
record() {
  local name=$1 spans=$2 cpus=$3 file=$4 start
  start=$(now)
  VELMOR_KEYS="$keys" VELMOR_RECORD="$file" VELMOR_RECORD_SPANS="$spans" taskset -c "$cpus" ./velmor.exe \
    </dev/null >/dev/null 2>"$work/record.err"
  echo "recorded ($name): $(elapsed "$start" "$(now)" | ratios "$showLength" | spread)x real time, $(stat -c %s "$file" | awk '{ printf "%.0f MB", $1 / 1e6 }')"
  rm -f "$file"
}
all=0-$(($(nproc) - 1))
record ".mp4 in $(nproc) spans, all cores" "$(nproc)" "$all" "$work/show.mp4"
record ".mp4 serial, 2 cores" 1 0,1 "$work/show.mp4"
record ".mp4 in 2 spans, 2 cores" 2 0,1 "$work/show.mp4"
record ".mkv in $(nproc) spans, all cores" "$(nproc)" "$all" "$work/show.mkv"
record ".webm in $(nproc) spans, all cores" "$(nproc)" "$all" "$work/show.webm"

# ---- the whole show, plain and capturing every frame ----
for ((i = 0; i < runs; i++)); do
  start=$(now)
  VELMOR_KEYS="$keys" ./velmor.exe </dev/null >/dev/null 2>&1
  elapsed "$start" "$(now)"; echo
done >"$work/plain"
echo "virtual clock, no capture: $(ratios "$showLength" <"$work/plain" | spread)x real time"

for ((i = 0; i < (runs < 3 ? runs : 3); i++)); do
  rm -rf "$work/frames"; mkdir "$work/frames"
  start=$(now)
  VELMOR_KEYS="$keys" VELMOR_CAPTURE="$work/frames" ./velmor.exe </dev/null >/dev/null 2>&1
  elapsed "$start" "$(now)"; echo
done >"$work/capture"
echo "virtual clock, every frame captured ($(ls "$work/frames" | grep -c png) PNGs): $(ratios "$showLength" <"$work/capture" | spread)x real time"
rm -rf "$work/frames"

# ---- one frame of each effect, in milliseconds: a benchmark of one frame reports its own time,
# one of a whole effect its per-frame counter ----
for bench in "$build"/bench/effects_*_bench; do
  if ! "$bench" --benchmark_repetitions="$runs" --benchmark_report_aggregates_only=true \
         --benchmark_out="$work/bench.json" --benchmark_out_format=json >/dev/null 2>"$work/bench.err"; then
    echo "effect frame: $(basename "$bench") failed: $(tail -1 "$work/bench.err")"
    continue
  fi
  python3 - "$work/bench.json" "$runs" <<'PY'
import json, re, sys
runs = json.load(open(sys.argv[1]))["benchmarks"]
unit = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}
def per_frame(b):
    if "per_frame" in b: return b["per_frame"] * 1e3
    if "us_per_frame" in b: return b["us_per_frame"] * 1e-3
    return b["real_time"] * unit[b["time_unit"]]
figures = {}
for b in runs:
    name = re.sub(r"/iterations:\d+", "", b["run_name"]).replace("effectFrame/", "").replace("wholeEffect/", "")
    figures.setdefault(name, {})[b.get("aggregate_name", "")] = per_frame(b)
for name in sorted(figures):
    f = figures[name]
    print("effect frame %-20s %.4f ms (sd %.4f, n=%s)" % (name, f["mean"], f.get("stddev", 0), sys.argv[2]))
PY
done

# ---- the window's composer: one effect frame painted into a 1280 x 960 window, in microseconds ----
"$build/bench/present_bench" --benchmark_repetitions="$runs" --benchmark_report_aggregates_only=true 2>/dev/null |
  awk '$1 ~ /_(mean|stddev)$/ { printf "window composer, frame of %s: %s %s\n", $1, $2, $3 }'

# ---- the machine's side of a frame for the window: one retrace's compare, render and hand-over ----
"$build/bench/latch_bench" --benchmark_repetitions="$runs" --benchmark_report_aggregates_only=true 2>/dev/null |
  awk '$1 ~ /_(median|stddev)$/ { printf "latched frame, %s: %s %s\n", $1, $2, $3 }'

# ---- the live show in a window under Xvfb with a sound server ----
if command -v Xvfb >/dev/null && command -v pulseaudio >/dev/null; then
  "$(dirname "$0")/run_live_cpu.sh" "$show" "$cpuSeconds" | sed 's/^/live show, processor: /'
  "$build/bench/run_live_timing" "$show" "$runs"
fi
if command -v xvfb-run >/dev/null; then
  xvfb-run -a -s "-screen 0 1280x1024x24" env VELMOR_VIDEO=window "$build/bench/run_startup" "$show" "$((runs * 4))" |
    sed -n 's/^startup_ms median/start-up to the first menu frame, window under Xvfb: median/p'
fi
env VELMOR_VIDEO=headless "$build/bench/run_startup" "$show" "$((runs * 4))" |
  sed -n 's/^startup_ms median/start-up to the first menu frame, headless: median/p'

# ---- peak memory: the launcher alone, then each part behind a wrapper that measures it ----
VELMOR_KEYS="1:6" /usr/bin/time -f "%M" -o "$work/launcher.rss" ./velmor.exe </dev/null >/dev/null 2>&1
mkdir "$work/mem"
cp velmor.exe velmor1.s3m velmor2.s3m "$work/mem/"
for part in velmor1 velmor2; do
  cp "$part.dat" "$work/mem/$part.real"
  printf '#!/bin/sh\nexec /usr/bin/time -f %%M -o %s/%s.rss ./%s.real\n' "$work" "$part" "$part" >"$work/mem/$part.dat"
  chmod +x "$work/mem/$part.dat"
done
(cd "$work/mem" && VELMOR_KEYS="$keys" ./velmor.exe </dev/null >/dev/null 2>&1)
for program in launcher velmor1 velmor2; do
  awk -v p="$program" '{ printf "peak memory %-8s %.1f MB (maximum resident set)\n", p, $1 / 1024 }' "$work/$program.rss"
done

#!/usr/bin/env bash
# A viewer's desktop for measurements and tests of the live show: a virtual X server with a
# 1600 x 1200 screen (where the window opens at 1280 x 960) and a sound server whose only output
# is a null sink, both private to this session (their own display number, runtime directory and socket). Sourced by a script:
#
#   . bench/live_session.sh; startLiveSession DIR   (exports DISPLAY, PULSE_SERVER, SDL_AUDIODRIVER)
#   ...                                              (xServerPid and soundServerPid are set)
#   stopLiveSession
#
# Needs Xvfb (xvfb) and pulseaudio.

startLiveSession() {
  local dir=$1
  mkdir -p "$dir/pulse"
  Xvfb -displayfd 1 -screen 0 1600x1200x24 -nolisten tcp >"$dir/display" 2>"$dir/xvfb.log" &
  xServerPid=$!
  for _ in $(seq 100); do [[ -s $dir/display ]] && break; sleep 0.05; done
  export DISPLAY=":$(head -n 1 "$dir/display")"
  # the sound server as a viewer's session has it, with a null sink as its output
  PULSE_RUNTIME_PATH="$dir/pulse" PULSE_STATE_PATH="$dir/pulse" HOME="$dir" \
    pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit --use-pid-file=no \
      --load="module-null-sink sink_name=silent" \
      --load="module-native-protocol-unix socket=$dir/pulse/native auth-anonymous=1" \
      >"$dir/pulse.log" 2>&1 &
  soundServerPid=$!
  export PULSE_SERVER="unix:$dir/pulse/native" SDL_AUDIODRIVER=pulseaudio
  for _ in $(seq 100); do [[ -S $dir/pulse/native ]] && break; sleep 0.05; done
  [[ -S $dir/pulse/native && -n ${DISPLAY#:} ]]
}

# User and system seconds a running process has used (from /proc/PID/stat).
processSeconds() {
  awk -v hz="$(getconf CLK_TCK)" '{ sub(/^.*\) /, ""); printf "%.2f %.2f\n", $12 / hz, $13 / hz }' "/proc/$1/stat"
}

stopLiveSession() {
  [[ -n ${soundServerPid:-} ]] && kill "$soundServerPid" 2>/dev/null && wait "$soundServerPid" 2>/dev/null
  [[ -n ${xServerPid:-} ]] && kill "$xServerPid" 2>/dev/null && wait "$xServerPid" 2>/dev/null
  soundServerPid= xServerPid=
  return 0
}

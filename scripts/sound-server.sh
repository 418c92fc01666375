# Sourced by the measuring scripts: a private PulseAudio server with a null sink, so that what they
# measure never plays aloud or meets the desktop's own server.
#
#   start_sound_server WORK NAME [PULSEAUDIO OPTIONS...]
#
# The server keeps its socket, runtime files and home in WORK/run and WORK/home and logs to
# WORK/pa.log. Run as root, it runs as nobody (pulseaudio refuses root outside its system mode),
# and `as_user` holds the command prefix that runs a program as nobody too (empty otherwise).
# Exports the server's address and folders for the programs started after it, adds its process to
# the caller's `started` list and waits for its socket; NAME prefixes the line when it never comes.
start_sound_server() {
  local work=$1 name=$2
  shift 2
  as_user=()
  chmod 755 "$work"  # mktemp's 0700 would keep nobody out
  mkdir -p "$work/run" "$work/home"
  if [ "$(id -u)" = 0 ]; then
    as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
    chown 65534:65534 "$work/run" "$work/home"
  fi
  chmod 700 "$work/run" "$work/home"
  touch "$work/pa.log" && chmod 666 "$work/pa.log"
  export HOME=$work/home XDG_RUNTIME_DIR=$work/run PULSE_RUNTIME_PATH=$work/run
  export PULSE_SERVER=unix:$work/run/native
  # anonymous clients: programs of another user (root's browser, say) may play into it
  "${as_user[@]}" pulseaudio -n --daemonize=no --exit-idle-time=-1 --log-target=file:"$work/pa.log" "$@" \
    -L "module-null-sink sink_name=null" -L "module-native-protocol-unix auth-anonymous=1" \
    -L module-always-sink 2>/dev/null &
  started+=($!)
  for _ in $(seq 50); do [ -S "$work/run/native" ] && break; sleep 0.1; done
  [ -S "$work/run/native" ] || { echo "$name: the sound server did not start" >&2; exit 1; }
}

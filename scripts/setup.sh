#!/usr/bin/env bash
# Installs what building, running and testing the show needs on a Debian machine (non-interactive).
set -euo pipefail
# clang and its runtimes build the libFuzzer harnesses, which the tests run for a short time;
# pulseaudio and its tools give the live window's test a sound server to play into and record
packages=(build-essential cmake pkg-config libsdl2-dev libopenmpt-dev libpng-dev zlib1g-dev
          libgtest-dev libgmock-dev libbenchmark-dev console-data xvfb xauth sox ffmpeg
          clang libclang-rt-dev pulseaudio pulseaudio-utils)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  as_root=(env DEBIAN_FRONTEND=noninteractive)
  [ "$(id -u)" -eq 0 ] || as_root=(sudo env DEBIAN_FRONTEND=noninteractive)
  "${as_root[@]}" apt-get update -qq
  "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

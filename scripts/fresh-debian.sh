#!/usr/bin/env bash
# Checks the README's two promises the way a newcomer meets them: in a new minimal Debian 12
# (debootstrap --variant=minbase bookworm) with nothing in it but the project, `./scripts/show.sh`
# sets up, builds and runs the show (headless there, the menu answered with VELMOR_KEYS to quit),
# and then `./scripts/test.sh` sets up and passes every test. Prints the time of each step and ends
# non-zero on the first failure. For maintainers: it needs root, debootstrap and a few minutes, so it
# is not part of CI.
#
#   sudo scripts/fresh-debian.sh [--user] [DIR]
#
# DIR (default: a new folder under /var/tmp) is made anew and removed at the end unless KEEP=1.
# --user runs both commands as an ordinary user with sudo, as a desktop user would; by default they
# run as root. The chroot gets the host's certificate authorities and package-client settings (apt's
# sources and configuration, npm's configuration), so it reaches the same registries as the host.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
as_user=0
if [ "${1:-}" = --user ]; then as_user=1; shift; fi
[ "$(id -u)" -eq 0 ] || { echo "fresh-debian.sh: run it as root (debootstrap and chroot need it)" >&2; exit 2; }
command -v debootstrap >/dev/null || { echo "fresh-debian.sh: needs debootstrap (apt-get install debootstrap)" >&2; exit 2; }
root=${1:-$(mktemp -d /var/tmp/velmor-fresh.XXXXXX)}
# mktemp makes the folder 0700; as the new system's / it must be 0755, or nobody but root (the
# --user run's user, apt's _apt) may enter it.
chmod 755 "$root"
mirror=$(sed -n 's/^URIs: *\(http[^ ]*debian\)$/\1/p' /etc/apt/sources.list.d/*.sources 2>/dev/null | head -n 1)
mirror=${mirror:-http://deb.debian.org/debian}

mounted=()
cleanup() {
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount -l "${mounted[i]}" 2>/dev/null || true; done
  if [ "${KEEP:-0}" != 1 ]; then rm -rf --one-file-system "$root"; else echo "kept: $root"; fi
}
trap cleanup EXIT

step() {  # step NAME COMMAND...: runs one step, prints its time, stops on failure
  local name=$1; shift
  local start=$SECONDS
  echo "== $name"
  if "$@"; then
    echo "== $name: done in $((SECONDS - start)) s"
  else
    local status=$?
    echo "== $name: FAILED with status $status after $((SECONDS - start)) s"
    exit 1
  fi
}

bootstrap() {
  debootstrap --variant=minbase bookworm "$root" "$mirror" >"$root.debootstrap.log" 2>&1 ||
    { tail -n 20 "$root.debootstrap.log"; return 1; }
  rm -f "$root.debootstrap.log"
  # The host's package clients and authorities, so the chroot reaches the same registries.
  rm -f "$root/etc/apt/sources.list"
  cp /etc/apt/sources.list.d/*.sources "$root/etc/apt/sources.list.d/" 2>/dev/null || true
  [ -f /etc/apt/sources.list ] && cp /etc/apt/sources.list "$root/etc/apt/"
  cp -r /etc/apt/apt.conf.d/. "$root/etc/apt/apt.conf.d/"
  mkdir -p "$root/usr/local/share/ca-certificates" "$root/etc/ssl/certs"
  cp -r /usr/local/share/ca-certificates/. "$root/usr/local/share/ca-certificates/" 2>/dev/null || true
  cp /etc/ssl/certs/ca-certificates.crt "$root/etc/ssl/certs/"
  for rc in /usr/etc/npmrc /etc/npmrc; do [ -f "$rc" ] && cp "$rc" "$root/etc/npmrc"; done
  [ -f "$HOME/.npmrc" ] && cp "$HOME/.npmrc" "$root/root/.npmrc"
  for fs in proc sys dev dev/pts; do
    mount --bind "/$fs" "$root/$fs"
    mounted+=("$root/$fs")
  done
  mkdir -p "$root/dev/shm" && mount -t tmpfs tmpfs "$root/dev/shm" && mounted+=("$root/dev/shm")
  cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
}

# The project as a clone of this checkout's commit, with nothing else of the host's.
clone() {
  local home=/root
  if [ "$as_user" = 1 ]; then
    chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive \
      sh -c 'apt-get update -qq && apt-get install -y -qq --no-install-recommends sudo >/dev/null &&
             useradd -m -s /bin/bash newcomer && echo "newcomer ALL=(ALL) NOPASSWD: ALL" >/etc/sudoers.d/newcomer'
    home=/home/newcomer
    [ -f "$HOME/.npmrc" ] && cp "$HOME/.npmrc" "$root$home/.npmrc"
  fi
  git clone -q "$top" "$root$home/velmor"
  if [ "$as_user" = 1 ]; then chroot "$root" chown -R newcomer: "$home"; fi
  echo "$home" >"$root/.velmor-home"
}

inside() {  # inside COMMAND [VAR=VALUE...]: runs COMMAND in the project's folder in the chroot, as its user
  local home; home=$(cat "$root/.velmor-home")
  local who=(env -i)
  [ "$as_user" = 1 ] && who=(chroot --userspec=newcomer:newcomer "$root" env -i) || who=(chroot "$root" env -i)
  local command=$1; shift
  "${who[@]}" HOME="$home" PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    LANG=C.UTF-8 TERM=dumb "$@" bash -c "cd '$home/velmor' && $command" </dev/null
}

step "debootstrap a minimal Debian 12 into $root" bootstrap
step "clone the project" clone
step "./scripts/show.sh (menu answered: quit)" inside ./scripts/show.sh VELMOR_VIDEO=headless VELMOR_KEYS=0:6
step "./scripts/test.sh" inside ./scripts/test.sh
echo "both README commands work on a fresh Debian 12 ($SECONDS s in all)"

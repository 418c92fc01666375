#!/usr/bin/env bash
# Builds the three libraries the web build links (libopenmpt, zlib, libpng) for WebAssembly with
# emcc, from Debian's source packages, into DEPS_DIR (default build-web/deps): include/ and lib/.
#
# The source packages are fetched with apt-get into DEPS_DIR/apt, with a sources list and state
# of its own, so the machine's apt configuration stays as it is. A finished library is kept and
# not built again (delete DEPS_DIR to start afresh).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
deps=${DEPS_DIR:-$top/build-web/deps}
jobs=$(nproc)
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
mkdir -p "$deps/include" "$deps/lib"
if [ -f "$deps/lib/libopenmpt.a" ] && [ -f "$deps/lib/libpng.a" ] && [ -f "$deps/lib/libz.a" ]; then
  exit 0
fi

# ---- the source packages ----
apt_dir=$deps/apt
src=$apt_dir/src
mkdir -p "$apt_dir/state/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/sources.list.d" "$src"
suite=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
cat > "$apt_dir/sources.list" <<EOF
deb-src http://deb.debian.org/debian $suite main
deb-src http://deb.debian.org/debian $suite-updates main
deb-src http://deb.debian.org/debian-security $suite-security main
EOF
apt_options=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
             -o "Dir::State=$apt_dir/state" -o "Dir::Cache=$apt_dir/cache"
             -o "Dir::State::status=/var/lib/dpkg/status" -o Debug::NoLocking=1 -o APT::Sandbox::User=root)
if [ ! -f "$apt_dir/state/lists/updated" ]; then
  apt-get "${apt_options[@]}" update -qq
  touch "$apt_dir/state/lists/updated"
fi

# Unpacks source package $1 into $src/$1 (patched as Debian builds it): the version of the
# machine's own library when the mirror still has it, else the newest one that downloads.
fetch_source() {
  local package=$1 binary=$2 wanted
  [ -d "$src/$package" ] && return 0
  wanted=$(dpkg-query -W -f='${Version}' "$binary" 2>/dev/null || true)
  local versions
  versions=$( { [ -n "$wanted" ] && echo "$wanted";
                apt-cache "${apt_options[@]}" showsrc "$package" | sed -n 's/^Version: //p' | sort -rV; } )
  local work=$src/.download-$package version
  for version in $versions; do
    rm -rf "$work" && mkdir -p "$work"
    if (cd "$work" && apt-get "${apt_options[@]}" source -qq --download-only "$package=$version" >/dev/null 2>&1); then
      (cd "$work" && dpkg-source -x --no-check ./*.dsc unpacked >/dev/null)
      mv "$work/unpacked" "$src/$package"
      echo "$version" > "$src/$package/.debian-version"
      rm -rf "$work"
      return 0
    fi
  done
  echo "web-libs: cannot fetch the source package $package" >&2
  exit 1
}

fetch_source zlib zlib1g-dev
fetch_source libpng1.6 libpng-dev
fetch_source libopenmpt libopenmpt-dev

flags=(-O2 -fexceptions)

# Compiles the sources listed on standard input (relative to $1) into archive $2, in parallel.
compile_library() {
  local dir=$1 archive=$2
  local objects
  objects=$deps/obj/$(basename "$archive" .a)
  shift 2
  mkdir -p "$objects"
  (cd "$dir" && xargs -P "$jobs" -I{} sh -c 'out="$0/$(echo "{}" | tr / _).o"; case "{}" in
      *.c) emcc "$@" -c "{}" -o "$out" ;; *) em++ "$@" -c "{}" -o "$out" ;; esac' "$objects" "$@")
  rm -f "$archive"
  emar rcs "$archive" "$objects"/*.o
}

# ---- zlib ----
if [ ! -f "$deps/lib/libz.a" ]; then
  z=$src/zlib
  ls "$z"/*.c | xargs -n1 basename | grep -v -E '^(example|minigzip)' |
    compile_library "$z" "$deps/lib/libz.a" "${flags[@]}" -DHAVE_UNISTD_H -DHAVE_STDARG_H
  cp "$z/zlib.h" "$z/zconf.h" "$deps/include/"
fi

# ---- libpng ----
if [ ! -f "$deps/lib/libpng.a" ]; then
  p=$src/libpng1.6
  cp "$p/scripts/pnglibconf.h.prebuilt" "$p/pnglibconf.h"
  printf '%s\n' png.c pngerror.c pngget.c pngmem.c pngpread.c pngread.c pngrio.c pngrtran.c pngrutil.c \
                pngset.c pngtrans.c pngwio.c pngwrite.c pngwtran.c pngwutil.c |
    compile_library "$p" "$deps/lib/libpng.a" "${flags[@]}" -DPNG_ARM_NEON_OPT=0 -I"$deps/include"
  cp "$p/png.h" "$p/pngconf.h" "$p/pnglibconf.h" "$deps/include/"
fi

# ---- libopenmpt: the C++ files that its Makefile.am puts into the library ----
if [ ! -f "$deps/lib/libopenmpt.a" ]; then
  o=$src/libopenmpt
  awk '
    /^(MPT_FILES_SRC_MPT|MPT_FILES_SRC_OPENMPT|MPT_FILES_COMMON|MPT_FILES_SOUNDBASE|MPT_FILES_SOUNDLIB|MPT_FILES_SOUNDDSP|libopenmpt_la_SOURCES) \+= .*\.cpp$/ { print $3 }
  ' "$o/Makefile.am" | sort -u |
    compile_library "$o" "$deps/lib/libopenmpt.a" "${flags[@]}" -std=c++17 -DLIBOPENMPT_BUILD \
      -I"$o" -I"$o/src" -I"$o/common" -I"$o/build/svn_version" -Wno-everything
  mkdir -p "$deps/include/libopenmpt"
  cp "$o"/libopenmpt/libopenmpt*.h "$o"/libopenmpt/libopenmpt*.hpp "$deps/include/libopenmpt/"
fi

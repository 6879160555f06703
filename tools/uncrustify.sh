#!/usr/bin/env bash
# TianoCore's uncrustify (73.0.11), the formatter EDK II's CI checks C
# sources with: built once with CMake from its release tarball in
# ../shared/edk2-ci-tools (checked against its SHA-256) into the cache, and
# its path printed. Exits 1, printing nothing, where the tarball is not
# there (EDK II's CI fetches the same build from a package feed, which a
# machine that reaches Debian's archive alone cannot).
set -euo pipefail
REPO="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
CACHE_ROOT="${DABREL_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/dabrel}"
TARBALL="$REPO/../shared/edk2-ci-tools/uncrustify-73.0.11.tar.xz"
SHA256=f035e626a0bb32cdf663f7e0130c5156baf5b9abd8d7f27ec55ed31176ff3562
NAME=uncrustify-73.0.11
DIR="$CACHE_ROOT/edk2-ci/$NAME"
say() { printf '[uncrustify] %s\n' "$*" >&2; }

if [ ! -x "$DIR/bin/uncrustify" ]; then
  [ -f "$TARBALL" ] || exit 1
  echo "$SHA256  $TARBALL" | sha256sum -c --status - || { say "checksum mismatch: $TARBALL"; exit 1; }
  DABREL_EXTRA_TOOLS="${DABREL_EXTRA_TOOLS:+$DABREL_EXTRA_TOOLS }cmake:cmake g++:g++" "$REPO/tools/bootstrap.sh" --tools >/dev/null
  mkdir -p "$CACHE_ROOT/edk2-ci"
  exec 9>"$CACHE_ROOT/edk2-ci/.uncrustify.lock"
  command -v flock >/dev/null 2>&1 && flock 9
  if [ ! -x "$DIR/bin/uncrustify" ]; then
    say "building TianoCore's $NAME into $DIR"
    src="$CACHE_ROOT/edk2-ci/src"
    rm -rf "${src:?}/$NAME" "$DIR"
    mkdir -p "$src"
    tar xJf "$TARBALL" -C "$src"
    top="$(dirname "$(find "$src" -maxdepth 2 -name CMakeLists.txt -path "*$NAME*" | head -1)")"
    log="$CACHE_ROOT/edk2-ci/uncrustify-build.log"
    { cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$DIR" &&
      cmake --build "$top/build" -j "$(nproc)" && cmake --install "$top/build"; } >"$log" 2>&1 ||
      { tail -20 "$log" >&2; rm -rf "$DIR"; say "build failed (log: $log)"; exit 1; }
  fi
fi
echo "$DIR/bin/uncrustify"

#!/usr/bin/env bash
# Prepare an EDK II workspace for DabrelPkg and print its location.
#
# Uses the tree named by EDK2_PATH (or the PACKAGES_PATH entry that holds
# MdePkg) when there is one; otherwise downloads Debian 12's edk2 source
# package through a private apt configuration, verifies it, unpacks it with
# dpkg-source and builds BaseTools, all in a per-user cache outside the repo.
#
# Progress goes to stderr; the last line on stdout is the EDK II tree.
set -euo pipefail

EDK2_ORIG_SHA256=64257dd8a2778c969b8a869cd3b6eda2db2a346bfcf24dc729859745968f1fd6
CACHE_ROOT="${DABREL_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/dabrel}"
TREE="$CACHE_ROOT/edk2-2022.11"

say() { printf '[bootstrap] %s\n' "$*" >&2; }
die() { printf '[bootstrap] error: %s\n' "$*" >&2; exit 1; }

# ---------------------------------------------------------------- host tools
need_pkgs=()
need() { # need <command-or-path> <debian-package>
  case "$1" in
    /*) [ -e "$1" ] || need_pkgs+=("$2") ;;
    *)  command -v "$1" >/dev/null 2>&1 || need_pkgs+=("$2") ;;
  esac
}
need gcc gcc
need g++ g++
need make make
need nasm nasm
need python3 python3
need dpkg-source dpkg-dev
need /usr/include/uuid/uuid.h uuid-dev
need /usr/src/googletest/googletest/src/gtest-all.cc googletest
need xz xz-utils
for extra in ${DABREL_EXTRA_TOOLS:-}; do
  need "${extra%%:*}" "${extra##*:}"
done
if [ ${#need_pkgs[@]} -gt 0 ]; then
  # Remove duplicates while keeping order.
  mapfile -t need_pkgs < <(printf '%s\n' "${need_pkgs[@]}" | awk '!seen[$0]++')
  if [ "$(id -u)" -eq 0 ]; then
    say "installing missing tools: ${need_pkgs[*]}"
    DEBIAN_FRONTEND=noninteractive apt-get update >&2
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${need_pkgs[@]}" >&2
  else
    die "missing tools; run: sudo apt-get update && sudo apt-get install -y ${need_pkgs[*]}"
  fi
fi

# ------------------------------------------------------- a tree named by user
user_tree=""
if [ -n "${EDK2_PATH:-}" ]; then
  [ -d "$EDK2_PATH/MdePkg" ] || die "EDK2_PATH=$EDK2_PATH holds no MdePkg"
  user_tree="$EDK2_PATH"
elif [ -n "${PACKAGES_PATH:-}" ]; then
  IFS=: read -r -a pp <<<"$PACKAGES_PATH"
  for d in "${pp[@]}"; do
    if [ -d "$d/MdePkg" ]; then user_tree="$d"; break; fi
  done
  [ -n "$user_tree" ] || die "no PACKAGES_PATH entry holds MdePkg"
fi
if [ -n "$user_tree" ]; then
  say "using the EDK II tree at $user_tree"
  if [ ! -x "$user_tree/BaseTools/Source/C/bin/GenFw" ]; then
    say "building BaseTools in $user_tree"
    make -C "$user_tree/BaseTools" -j"$(nproc)" >&2
  fi
  echo "$user_tree"
  exit 0
fi

# ----------------------------------------------------------- the cached tree
if [ -f "$TREE/.dabrel-complete" ]; then
  say "reusing the cached EDK II tree at $TREE"
  echo "$TREE"
  exit 0
fi

mkdir -p "$CACHE_ROOT"
exec 9>"$CACHE_ROOT/.lock"
command -v flock >/dev/null 2>&1 && flock 9
if [ -f "$TREE/.dabrel-complete" ]; then echo "$TREE"; exit 0; fi

APTDIR="$CACHE_ROOT/apt"
DL="$CACHE_ROOT/download"
mkdir -p "$APTDIR/sources.list.d" "$APTDIR/lists/partial" "$APTDIR/archives/partial" "$DL"
rm -f "$APTDIR/sources.list.d/"*

# A deb-src copy of the system's Debian entries, used only by our private
# apt configuration; the system's own sources are never touched.
n=0
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
  [ -f "$f" ] || continue
  grep -E '^[[:space:]]*deb[[:space:]]' "$f" | grep -i debian |
    sed -E 's/^[[:space:]]*deb[[:space:]]/deb-src /' >>"$APTDIR/sources.list.d/src.list" || true
done
for f in /etc/apt/sources.list.d/*.sources; do
  [ -f "$f" ] || continue
  grep -qi debian "$f" || continue
  n=$((n + 1))
  sed -E 's/^Types:.*/Types: deb-src/I' "$f" >"$APTDIR/sources.list.d/src$n.sources"
done
[ -n "$(ls -A "$APTDIR/sources.list.d")" ] || die "no Debian apt source found in /etc/apt"

APT_OPTS=(
  -o "Dir::Etc::SourceList=/dev/null"
  -o "Dir::Etc::SourceParts=$APTDIR/sources.list.d"
  -o "Dir::State::Lists=$APTDIR/lists"
  -o "Dir::Cache=$APTDIR"
  -o "Dir::Cache::archives=$APTDIR/archives"
  -o "Debug::NoLocking=1"
)
[ "$(id -u)" -eq 0 ] && APT_OPTS+=(-o "APT::Sandbox::User=root")

orig="$DL/edk2_2022.11.orig.tar.xz"
if ! ls "$DL"/edk2_2022.11-*.dsc >/dev/null 2>&1 || [ ! -f "$orig" ]; then
  say "fetching Debian source index (private apt configuration in $APTDIR)"
  apt-get "${APT_OPTS[@]}" update >&2
  say "downloading the edk2 source package (about 30 MB)"
  (cd "$DL" && apt-get "${APT_OPTS[@]}" source --download-only edk2 >&2)
fi
[ -f "$orig" ] || die "apt did not deliver $orig"
say "verifying $orig"
echo "$EDK2_ORIG_SHA256  $orig" | sha256sum -c --status - ||
  { rm -f "$DL"/edk2_*; die "checksum mismatch for edk2_2022.11.orig.tar.xz (download removed; rerun)"; }
dsc=$(ls "$DL"/edk2_2022.11-*.dsc | sort -V | tail -1)

# Unpack and build under a temporary name; the tree gets its final name and
# its completion mark only when everything below has succeeded.
tmp="$CACHE_ROOT/edk2.partial.$$"
rm -rf "$CACHE_ROOT"/edk2.partial.* "$TREE"
say "unpacking $(basename "$dsc") with dpkg-source (applies Debian's patches)"
dpkg-source --no-check -x "$dsc" "$tmp" >&2

# GoogleTest from Debian's googletest package, where the upstream submodule
# would be.
gt="$tmp/UnitTestFrameworkPkg/Library/GoogleTestLib/googletest"
rm -rf "$gt"
ln -s /usr/src/googletest "$gt"
# UnitTestFrameworkPkg.dec names cmocka include folders whose submodule the
# tarball lacks; nothing here uses cmocka, so the folders alone satisfy it.
mkdir -p "$tmp/UnitTestFrameworkPkg/Library/CmockaLib/cmocka/include/cmockery"

say "building BaseTools (about 15 s)"
make -C "$tmp/BaseTools" -j"$(nproc)" >"$tmp/basetools-build.log" 2>&1 ||
  { tail -30 "$tmp/basetools-build.log" >&2; die "BaseTools build failed (log: $tmp/basetools-build.log)"; }

touch "$tmp/.dabrel-complete"
mv "$tmp" "$TREE"
say "EDK II tree ready at $TREE"
echo "$TREE"

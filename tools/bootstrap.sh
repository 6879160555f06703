#!/usr/bin/env bash
# Prepare an EDK II tree for DabrelPkg and print its location.
#
# With EDK2_PATH (or a PACKAGES_PATH entry that holds MdePkg) the user's own
# tree is used as it is: the bootstrap checks that it has what the builds
# need and stops, naming the missing path and the command that supplies it,
# when it has not. It never links, creates or builds anything in that tree.
#
# Otherwise it prepares one of Debian's edk2 source packages in a per-user
# cache outside the repo, once per release:
#   DABREL_EDK2_RELEASE=2025.02   Debian 13's edk2 2025.02-8+deb13u1 (default)
#   DABREL_EDK2_RELEASE=2022.11   Debian 12's edk2 2022.11-6+deb12u2
# The tarballs are located through a private apt configuration (a deb-src
# entry for that Debian release, signed by the Debian archive keyring; the
# system's apt sources are never touched), downloaded with apt's own
# download helper, verified against the SHA-256 sums pinned below, unpacked,
# patched with Debian's patch series and given BaseTools, all under a
# temporary name that becomes the tree only when everything has succeeded.
#
# DABREL_TOOLCHAIN=CLANGDWARF also installs clang and lld.
# Progress goes to stderr; the last line on stdout is the EDK II tree.
# tools/bootstrap.sh --tools installs (or names) the host tools only and
# prints nothing on stdout: tools/host-tools.sh asks for that on a machine
# that has no C++ compiler yet, before any EDK II tree is prepared.
set -euo pipefail

CACHE_ROOT="${DABREL_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/dabrel}"
RELEASE="${DABREL_EDK2_RELEASE:-2025.02}"

say() { printf '[bootstrap] %s\n' "$*" >&2; }
die() { printf '[bootstrap] error: %s\n' "$*" >&2; exit 1; }

# ------------------------------------------------------ supported releases
# One Debian source package per release: the suite that carries it, its
# version and the pinned SHA-256 of its two tarballs. The .dsc is not used:
# some mirrors serve the tarballs but not the .dsc.
case "$RELEASE" in
  2025.02)
    SUITE=trixie
    VERSION=2025.02-8+deb13u1
    ORIG_SHA256=b63b6053d6d89c74d9291f9e96fde1584be99e6fb9c169ba9511505129d6b049
    DEBIAN_SHA256=e2a7f6fc58640818416a028d6d5e9dfc255697a7cdc60c14566c236df6bd9b08
    ;;
  2022.11)
    SUITE=bookworm
    VERSION=2022.11-6+deb12u2
    ORIG_SHA256=64257dd8a2778c969b8a869cd3b6eda2db2a346bfcf24dc729859745968f1fd6
    DEBIAN_SHA256=a1d848115ae9b140e64d3ab34f7c08210b665bee473e3242a6801c163678780e
    ;;
  *)
    die "DABREL_EDK2_RELEASE=$RELEASE is not supported here (2025.02 or 2022.11); for another release set EDK2_PATH to your own tree"
    ;;
esac
ORIG="edk2_${VERSION%%-*}.orig.tar.xz"
DEBIAN_TAR="edk2_${VERSION}.debian.tar.xz"
TREE="$CACHE_ROOT/edk2-$RELEASE"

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
need patch patch
need xz xz-utils
need /usr/lib/apt/apt-helper apt
need /usr/share/keyrings/debian-archive-keyring.gpg debian-archive-keyring
need /usr/include/uuid/uuid.h uuid-dev
need /usr/src/googletest/googletest/src/gtest-all.cc googletest
if [ "${DABREL_TOOLCHAIN:-}" = CLANGDWARF ]; then
  need clang clang
  need ld.lld lld
  need llvm-ar llvm
  need llvm-objcopy llvm
fi
for extra in ${DABREL_EXTRA_TOOLS:-}; do
  need "${extra%%:*}" "${extra##*:}"
done
if [ ${#need_pkgs[@]} -gt 0 ]; then
  mapfile -t need_pkgs < <(printf '%s\n' "${need_pkgs[@]}" | awk '!seen[$0]++')
  if [ "$(id -u)" -eq 0 ]; then
    # apt's and dpkg's own progress (hundreds of lines on a new machine) goes
    # to a log; the terminal gets one line per step, and the log's tail and
    # path when a step fails.
    mkdir -p "$CACHE_ROOT"
    apt_log="$CACHE_ROOT/apt-install.log"
    : >"$apt_log"
    apt_step() { # apt_step <what> <apt-get arguments...>
      local what="$1"
      shift
      say "$what (log: $apt_log)"
      if ! DEBIAN_FRONTEND=noninteractive apt-get "$@" >>"$apt_log" 2>&1; then
        printf '[bootstrap] ----- last lines of %s -----\n' "$apt_log" >&2
        tail -20 "$apt_log" >&2
        die "apt-get $1 failed (full log: $apt_log)"
      fi
    }
    apt_step "updating the package lists" update
    apt_step "installing ${#need_pkgs[@]} missing tools: ${need_pkgs[*]}" install -y --no-install-recommends "${need_pkgs[@]}"
  else
    die "missing tools; run: sudo apt-get update && sudo apt-get install -y ${need_pkgs[*]}"
  fi
fi
[ "${1:-}" != --tools ] || exit 0

# ------------------------------------------------- what a tree must provide
# Include folders named by the DEC files of the packages that the package
# build, the host tests and the OVMF test platform use. A git checkout has
# the ones that live in submodules only once those are initialised.
TREE_PACKAGES="MdePkg MdeModulePkg UnitTestFrameworkPkg UefiCpuPkg OvmfPkg CryptoPkg SecurityPkg NetworkPkg PcAtChipsetPkg FatPkg ShellPkg EmbeddedPkg StandaloneMmPkg"

dec_include_dirs() { # dec_include_dirs <tree>: missing include folders, one per line
  local tree="$1" pkg dec
  for pkg in $TREE_PACKAGES; do
    dec="$tree/$pkg/$pkg.dec"
    [ -f "$dec" ] || continue
    awk -v pkg="$pkg" '
      /^[[:space:]]*\[/ {
        s = tolower($0); gsub(/[[:space:]]|#.*/, "", s)
        # [Includes], [Includes.common], [Includes.X64], [Includes.common.Private], lists thereof
        inc = 0
        n = split(substr(s, 2, length(s) - 2), part, ",")
        for (i = 1; i <= n; i++) {
          split(part[i], f, ".")
          if (f[1] == "includes" && (f[2] == "" || f[2] == "common" || f[2] == "x64")) inc = 1
        }
        next
      }
      inc {
        sub(/#.*/, ""); gsub(/[[:space:]]/, "")
        if ($0 != "") print pkg "/" $0
      }' "$dec"
  done | while IFS= read -r d; do
    [ -d "$tree/$d" ] || printf '%s\n' "$d"
  done
}

# submodule_of <tree> <path>: the submodule of the tree that holds the path.
submodule_of() {
  [ -f "$1/.gitmodules" ] || return 0
  sed -n 's/^[[:space:]]*path[[:space:]]*=[[:space:]]*//p' "$1/.gitmodules" |
    while IFS= read -r sm; do
      case "$2/" in "$sm"/*) printf '%s\n' "$sm"; break ;; esac
    done
}

check_tree() { # check_tree <tree>: stop when a build would fail for want of a file
  local tree="$1" missing=() d sm cmds=()
  [ -x "$tree/BaseTools/Source/C/bin/GenFw" ] ||
    die "$tree has no built BaseTools ($tree/BaseTools/Source/C/bin/GenFw is missing); run: make -C $tree/BaseTools"
  [ -f "$tree/UnitTestFrameworkPkg/Library/GoogleTestLib/googletest/googletest/include/gtest/gtest.h" ] ||
    missing+=("UnitTestFrameworkPkg/Library/GoogleTestLib/googletest")
  while IFS= read -r d; do missing+=("$d"); done < <(dec_include_dirs "$tree")
  [ ${#missing[@]} -eq 0 ] && return 0
  for d in "${missing[@]}"; do
    say "missing in $tree: $d"
    sm="$(submodule_of "$tree" "$d")"
    [ -n "$sm" ] && cmds+=("$sm")
  done
  if [ ${#cmds[@]} -gt 0 ]; then
    mapfile -t cmds < <(printf '%s\n' "${cmds[@]}" | awk '!seen[$0]++')
    die "the tree lacks the submodules above; run: git -C $tree submodule update --init ${cmds[*]}"
  fi
  die "the tree lacks the folders above (its DEC files name them); a git checkout gets them with: git -C $tree submodule update --init"
}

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
  user_tree="$(cd "$user_tree" && pwd -P)"
  say "using the EDK II tree at $user_tree (read only)"
  check_tree "$user_tree"
  echo "$user_tree"
  exit 0
fi

# ----------------------------------------------------------- the cached tree
if [ -f "$TREE/.dabrel-complete" ]; then
  say "reusing the cached EDK II $RELEASE tree at $TREE"
  [ -f "$TREE/.dabrel-release" ] || echo "$RELEASE" >"$TREE/.dabrel-release"
  echo "$TREE"
  exit 0
fi

mkdir -p "$CACHE_ROOT"
exec 9>"$CACHE_ROOT/.lock"
command -v flock >/dev/null 2>&1 && flock 9
if [ -f "$TREE/.dabrel-complete" ]; then echo "$TREE"; exit 0; fi

# The private apt configuration: one deb-src entry for the release's suite
# on the mirror the system already uses for Debian (deb.debian.org when none
# is found), signed by the Debian archive keyring. Its lists, cache and
# sources live in the cache; nothing under /etc/apt is written.
APTDIR="$CACHE_ROOT/apt-$SUITE"
DL="$CACHE_ROOT/download"
mkdir -p "$APTDIR/sources.list.d" "$APTDIR/lists/partial" "$APTDIR/archives/partial" "$DL"
mirror=""
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
  [ -f "$f" ] || continue
  mirror="$(sed -nE \
      -e 's/^[[:space:]]*deb[[:space:]]+(\[[^]]*\][[:space:]]+)?([a-z+]+:\/\/[^[:space:]]*\/debian\/?)[[:space:]].*/\2/p' \
      -e 's/^[[:space:]]*URIs:[[:space:]]*([a-z+]+:\/\/[^[:space:]]*\/debian\/?)([[:space:]].*)?$/\1/p' "$f" | head -1)"
  [ -n "$mirror" ] && break
done
mirror="${mirror:-http://deb.debian.org/debian}"
mirror="${mirror%/}"
cat >"$APTDIR/sources.list.d/edk2.sources" <<EOF
Types: deb-src
URIs: $mirror
Suites: $SUITE
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
APT_OPTS=(
  -o "Dir::Etc::SourceList=/dev/null"
  -o "Dir::Etc::SourceParts=$APTDIR/sources.list.d"
  -o "Dir::State::Lists=$APTDIR/lists"
  -o "Dir::Cache=$APTDIR"
  -o "Dir::Cache::archives=$APTDIR/archives"
  -o "Debug::NoLocking=1"
)
[ "$(id -u)" -eq 0 ] && APT_OPTS+=(-o "APT::Sandbox::User=root")

verified() { # verified <file> <sha256>
  [ -f "$1" ] && echo "$2  $1" | sha256sum -c --status -
}

if ! verified "$DL/$ORIG" "$ORIG_SHA256" || ! verified "$DL/$DEBIAN_TAR" "$DEBIAN_SHA256"; then
  say "fetching the Debian $SUITE source index ($mirror; private apt configuration in $APTDIR)"
  if ! apt-get "${APT_OPTS[@]}" update >"$APTDIR/update.log" 2>&1 ||
    grep -qE 'NO_PUBKEY|not signed|EXPKEYSIG|Failed to fetch' "$APTDIR/update.log"; then
    cat "$APTDIR/update.log" >&2
    if grep -qE 'NO_PUBKEY|EXPKEYSIG' "$APTDIR/update.log"; then
      die "this host's debian-archive-keyring cannot verify Debian $SUITE's index, so EDK II $RELEASE cannot be fetched here; install a newer debian-archive-keyring or set EDK2_PATH"
    fi
    die "apt could not read Debian $SUITE's source index from $mirror (see above)"
  fi
  # The URIs apt knows for the pinned version; the pool path on the same
  # mirror when the index has moved on to a newer version.
  uris="$(apt-get "${APT_OPTS[@]}" source --print-uris "edk2=$VERSION" 2>/dev/null | sed -n "s/^'\([^']*\)' \([^ ]*\) .*/\2 \1/p")" || true
  for pair in "$ORIG:$ORIG_SHA256" "$DEBIAN_TAR:$DEBIAN_SHA256"; do
    file="${pair%%:*}"
    sum="${pair##*:}"
    verified "$DL/$file" "$sum" && continue
    uri="$(printf '%s\n' "$uris" | awk -v f="$file" '$1 == f { print $2; exit }')"
    [ -n "$uri" ] || uri="$mirror/pool/main/e/edk2/$(printf '%s' "$file" | sed 's/+/%2b/g')"
    say "downloading $file"
    rm -f "$DL/$file"
    /usr/lib/apt/apt-helper "${APT_OPTS[@]}" download-file "$uri" "$DL/$file" "SHA256:$sum" >&2 ||
      die "could not download $uri"
  done
fi
for pair in "$ORIG:$ORIG_SHA256" "$DEBIAN_TAR:$DEBIAN_SHA256"; do
  say "verifying ${pair%%:*}"
  verified "$DL/${pair%%:*}" "${pair##*:}" ||
    { rm -f "$DL/${pair%%:*}"; die "checksum mismatch for ${pair%%:*} (download removed; rerun)"; }
done

# Unpack and build under a temporary name; the tree gets its final name and
# its completion mark only when everything below has succeeded.
tmp="$CACHE_ROOT/edk2.partial.$$"
rm -rf "$CACHE_ROOT"/edk2.partial.* "$TREE"
mkdir -p "$tmp"
say "unpacking $ORIG and $DEBIAN_TAR"
tar -xJf "$DL/$ORIG" -C "$tmp" --strip-components=1
tar -xJf "$DL/$DEBIAN_TAR" -C "$tmp"
# Debian's patch series, in order, as dpkg-source would apply it.
if [ -f "$tmp/debian/patches/series" ]; then
  n=0
  while read -r p opt _; do
    case "$p" in ""|\#*) continue ;; esac
    patch -d "$tmp" -s -N -f --no-backup-if-mismatch "${opt:--p1}" <"$tmp/debian/patches/$p" >&2 ||
      die "Debian patch $p does not apply to $ORIG"
    n=$((n + 1))
  done <"$tmp/debian/patches/series"
  say "applied $n Debian patches"
fi

# GoogleTest from Debian's googletest package, where the upstream submodule
# would be.
gt="$tmp/UnitTestFrameworkPkg/Library/GoogleTestLib/googletest"
rm -rf "$gt"
ln -s /usr/src/googletest "$gt"
# UnitTestFrameworkPkg.dec names cmocka include folders whose submodule the
# tarball lacks; nothing here uses cmocka, so the folders alone satisfy it.
mkdir -p "$tmp/UnitTestFrameworkPkg/Library/CmockaLib/cmocka/include/cmockery"

say "building BaseTools (about 15 s)"
# Its self-tests run "$PYTHON_COMMAND", else "python", which a fresh Debian
# does not have.
PYTHON_COMMAND="${PYTHON_COMMAND:-python3}" make -C "$tmp/BaseTools" -j"$(nproc)" >"$tmp/basetools-build.log" 2>&1 ||
  { tail -30 "$tmp/basetools-build.log" >&2; die "BaseTools build failed (log: $tmp/basetools-build.log)"; }
check_tree "$tmp"

echo "$RELEASE" >"$tmp/.dabrel-release"
touch "$tmp/.dabrel-complete"
mv "$tmp" "$TREE"
say "EDK II $RELEASE tree ready at $TREE"
echo "$TREE"

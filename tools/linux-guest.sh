#!/usr/bin/env bash
# The Linux guest of the OS scenarios: Debian's kernel and busybox, fetched
# as Debian packages into the per-user cache (beside the EDK II tree of
# tools/bootstrap.sh), unpacked there and never installed on the host, and a
# small initramfs with DabrelQemuPkg/Os/init as its /init.
#
# Usage: tools/linux-guest.sh
#   prints, as its last line on stdout, a directory holding
#     vmlinuz      the kernel (OVMF loads it through QEMU's -kernel)
#     initrd.gz    the initramfs (QEMU's -initrd): cpio newc, gzip
#   and progress on stderr. Exit status 1 when the packages cannot be had.
#
# The packages are pinned by version and SHA-256, like the EDK II tree:
#   linux-image-6.1.0-50-amd64 6.1.176-1   (what linux-image-amd64 of
#                                           Debian 12 depends on)
#   busybox-static 1:1.35.0-4+deb12u1+b1
# Both come from Debian 12 ("bookworm") whatever the host runs: apt reads
# that suite's index through a private configuration in the cache (the
# system's apt sources are never touched), so a Debian 12 and a Debian 13
# host fetch the same files. When Debian's index no longer carries a pinned
# version (a point release replaces the kernel package), the script says so
# and names the version the index offers now.
#
# The initramfs is made once per init script and package set, in a
# directory of its own (boot-<key>): worktrees with different init scripts
# share the cache without one replacing the other's initramfs under a
# running boot.
# The packages' files are unpacked with dpkg-deb -x into the cache; the
# initramfs holds busybox (with its applet links), the efivarfs module and
# the init script.
set -euo pipefail

REPO="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
CACHE_ROOT="${DABREL_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/dabrel}"
say() { printf '[linux-guest] %s\n' "$*" >&2; }
die() { printf '[linux-guest] error: %s\n' "$*" >&2; exit 1; }

SUITE=bookworm
KERNEL_ABI=6.1.0-50-amd64
# package|version|SHA-256 of the .deb
PINS=(
  "linux-image-$KERNEL_ABI|6.1.176-1|7b5597492a0a65aee61985a492e6bcc3f2cde830072a0e3b3d8c7e1b90279bd3"
  "busybox-static|1:1.35.0-4+deb12u1+b1|3d3fdbe91d4660c873e14b092c213fe81c1da6362daa236eb25d0171eb108744"
)
INIT="$REPO/DabrelQemuPkg/Os/init"
[ -f "$INIT" ] || die "no init script at $INIT"

# dpkg-deb unpacks, cpio and gzip make the initramfs; the bootstrap
# installs what is missing (as root) or names the apt-get command.
DABREL_EXTRA_TOOLS="${DABREL_EXTRA_TOOLS:+$DABREL_EXTRA_TOOLS }dpkg-deb:dpkg cpio:cpio gzip:gzip" \
  "$REPO/tools/bootstrap.sh" --tools >/dev/null || die "the tools to unpack the packages are missing"

GUEST="$CACHE_ROOT/linux-guest-$KERNEL_ABI"
DEBS="$GUEST/debs"
mkdir -p "$DEBS"
exec 9>"$CACHE_ROOT/.linux-guest.lock"
command -v flock >/dev/null 2>&1 && flock 9

verified() { # verified <file> <sha256>
  [ -f "$1" ] && echo "$2  $1" | sha256sum -c --status -
}
deb_of() { # deb_of <package> <version>: the file name apt-get download gives it
  local v="${2//:/%3a}"
  printf '%s_%s_amd64.deb' "$1" "$v"
}

missing=()
for pin in "${PINS[@]}"; do
  IFS='|' read -r pkg version sum <<<"$pin"
  verified "$DEBS/$(deb_of "$pkg" "$version")" "$sum" || missing+=("$pin")
done

if [ ${#missing[@]} -gt 0 ]; then
  # The private apt configuration: Debian 12's binary index for amd64 on
  # the mirror the system uses for Debian (deb.debian.org when none is
  # found), signed by the Debian archive keyring.
  APTDIR="$CACHE_ROOT/apt-$SUITE-deb"
  mkdir -p "$APTDIR/sources.list.d" "$APTDIR/lists/partial" "$APTDIR/archives/partial"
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
  cat >"$APTDIR/sources.list.d/guest.sources" <<EOF
Types: deb
URIs: $mirror
Suites: $SUITE
Components: main
Architectures: amd64
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
  APT_OPTS=(
    -o "Dir::Etc::SourceList=/dev/null"
    -o "Dir::Etc::SourceParts=$APTDIR/sources.list.d"
    -o "Dir::State::Lists=$APTDIR/lists"
    -o "Dir::State::Status=/dev/null"
    -o "Dir::Cache=$APTDIR"
    -o "Dir::Cache::archives=$APTDIR/archives"
    -o "APT::Architectures=amd64"
    -o "Debug::NoLocking=1"
  )
  [ "$(id -u)" -ne 0 ] || APT_OPTS+=(-o "APT::Sandbox::User=root")
  say "fetching Debian $SUITE's package index ($mirror; private apt configuration in $APTDIR)"
  if ! apt-get "${APT_OPTS[@]}" update >"$APTDIR/update.log" 2>&1 ||
    grep -qE 'NO_PUBKEY|not signed|EXPKEYSIG|Failed to fetch' "$APTDIR/update.log"; then
    cat "$APTDIR/update.log" >&2
    die "apt could not read Debian $SUITE's package index from $mirror (see above)"
  fi
  for pin in "${missing[@]}"; do
    IFS='|' read -r pkg version sum <<<"$pin"
    deb="$(deb_of "$pkg" "$version")"
    offered="$(apt-cache "${APT_OPTS[@]}" madison "$pkg" 2>/dev/null | awk -F'|' '{ gsub(/ /, "", $2); print $2 }' | paste -sd' ')"
    if ! printf ' %s ' "$offered" | grep -qF " $version "; then
      now="$(apt-cache "${APT_OPTS[@]}" depends linux-image-amd64 2>/dev/null | sed -n 's/^ *Depends: \(linux-image-[^ ]*\).*/\1/p' | head -1)"
      die "Debian's index has moved on: $pkg $version, pinned in tools/linux-guest.sh, is no longer offered by Debian $SUITE (offered: ${offered:-no version of $pkg}; linux-image-amd64 now depends on ${now:-?}). Pin the new version and its SHA-256 there (apt-cache show gives both)."
    fi
    say "downloading $pkg $version"
    (cd "$APTDIR/archives/partial" && rm -f ./*.deb && apt-get "${APT_OPTS[@]}" download "$pkg=$version" >&2) ||
      die "apt-get download $pkg=$version failed"
    mv "$APTDIR/archives/partial/$deb" "$DEBS/$deb" 2>/dev/null || die "apt-get download gave no $deb"
    verified "$DEBS/$deb" "$sum" ||
      { rm -f "$DEBS/$deb"; die "checksum mismatch for $deb (download removed): the pinned SHA-256 is $sum"; }
  done
fi

# Unpack once per pinned set; the files the initramfs and QEMU need.
key="$(printf '%s\n' "${PINS[@]}" | sha256sum | cut -d' ' -f1)"
ROOT="$GUEST/root"
if [ "$(cat "$GUEST/unpacked" 2>/dev/null)" != "$key" ]; then
  say "unpacking the packages (dpkg-deb -x) into $ROOT"
  rm -rf "$ROOT" "$GUEST/unpacked"
  mkdir -p "$ROOT"
  for pin in "${PINS[@]}"; do
    IFS='|' read -r pkg version sum <<<"$pin"
    dpkg-deb -x "$DEBS/$(deb_of "$pkg" "$version")" "$ROOT"
  done
  echo "$key" >"$GUEST/unpacked"
fi
vmlinuz="$ROOT/boot/vmlinuz-$KERNEL_ABI"
busybox="$ROOT/bin/busybox"
efivarfs="$(find "$ROOT/lib/modules/$KERNEL_ABI" -name 'efivarfs.ko*' | head -1)"
[ -f "$vmlinuz" ] && [ -x "$busybox" ] && [ -n "$efivarfs" ] ||
  die "the unpacked packages lack the kernel, busybox or efivarfs.ko (under $ROOT)"

# The initramfs of this init script and package set, made once; the
# directory appears complete or not at all (made aside, then renamed).
ikey="$(cat "$INIT" "$GUEST/unpacked" | sha256sum | cut -d' ' -f1)"
OUT="$GUEST/boot-$ikey"
if [ "$(cat "$OUT/key" 2>/dev/null)" != "$ikey" ] || [ ! -f "$OUT/initrd.gz" ]; then
  tmp="$(mktemp -d "$GUEST/initramfs.XXXXXX")"
  made="$tmp/boot"
  mkdir -p "$tmp/root/bin" "$tmp/root/dev" "$tmp/root/proc" "$tmp/root/sys" "$tmp/root/lib/modules" "$made"
  cp "$busybox" "$tmp/root/bin/busybox"
  for applet in sh mount insmod chattr cat echo printf sleep reboot poweroff dd od devmem hexdump grep sed seq tr head; do
    ln -s busybox "$tmp/root/bin/$applet"
  done
  cp "$efivarfs" "$tmp/root/lib/modules/$(basename "$efivarfs")"
  cp "$INIT" "$tmp/root/init"
  chmod 755 "$tmp/root/init"
  (cd "$tmp/root" && find . -mindepth 1 | LC_ALL=C sort | cpio --quiet -o -H newc -R 0:0) | gzip -9 >"$made/initrd.gz"
  ln -sf "$vmlinuz" "$made/vmlinuz"
  echo "$ikey" >"$made/key"
  [ -f "$OUT/key" ] || rm -rf "$OUT" # one left incomplete
  mv -T "$made" "$OUT" 2>/dev/null || [ -f "$OUT/key" ] # or another run made the same one meanwhile
  rm -rf "$tmp"
  say "initramfs written: $OUT/initrd.gz ($(stat -c %s "$OUT/initrd.gz") bytes)"
fi
echo "$OUT"

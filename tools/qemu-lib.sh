# shellcheck shell=bash
# Sourced by tools/qemu-test.sh, tools/run.sh and tools/qemu-boot.sh: the
# argument checks the boot's two front ends share, and reading the files of
# one boot of the QEMU test platform (see tools/qemu-boot.sh).
#
# The checker lists on the debug console port (debug.log) what the producer
# printed ("DABREL-MSG <level> <phase> <text>", as the producer formatted
# it itself; phase 0 its entry point, 1 its print once the variable service
# is up, 2 its print after the mask client's SetDebugMask) and what the
# hook received ("DABREL-HOOK <length> <text>"), each text on
# one line with \r, \n, \\ and \xNN escapes; these helpers turn those
# lists back into the bytes the UARTs and the hook must have carried, so the
# host can compare them byte for byte. (PrintLib writes every line feed of a
# format as carriage return and line feed, so the transcripts end their
# lines with \r\n.)

# Argument checks of tools/run.sh and tools/qemu-boot.sh; each succeeds
# when VALUE is acceptable. Numbers are decimal or 0x-prefixed hex.
# qemu_is_u32 VALUE: a 32-bit number (at most 8 hex digits).
qemu_is_u32() {
  [[ "$1" =~ ^(0[xX][0-9a-fA-F]{1,8}|[0-9]+)$ ]] && [ $(($1)) -le 4294967295 ]
}

# qemu_is_byte VALUE: a number from 0 to 255 (at most 2 hex digits).
qemu_is_byte() {
  [[ "$1" =~ ^(0[xX][0-9a-fA-F]{1,2}|[0-9]+)$ ]] && [ $(($1)) -le 255 ]
}

# qemu_is_seconds VALUE: a whole number of seconds, at least 1.
qemu_is_seconds() {
  [[ "$1" =~ ^[0-9]+$ ]] && [ "$1" -gt 0 ]
}

# qemu_debug_lines DIR PREFIX: the lines of DIR/debug.log that start with
# PREFIX followed by a blank.
qemu_debug_lines() {
  grep -a "^$2 " "$1/debug.log" 2>/dev/null || true
}

# qemu_expected_transcript DIR MASK [MASK1 [MASK2]]: the producer's
# messages, in order, as bytes, each kept when its level shares a bit with
# the mask of its phase (MASK for phase 0; a phase without a mask of its
# own takes the previous phase's).
qemu_expected_transcript() {
  local line level phase text
  local masks=("$2" "${3:-$2}" "${4:-${3:-$2}}")
  # Each line is "DABREL-MSG LLLLLLLL P TEXT": the prefix and its blank
  # (11 characters), the level as 8 hex digits from offset 11, a blank, the
  # phase digit at offset 20, a blank, and the escaped text from offset 22
  # to the end. The text is cut out by position, not by field, so that its
  # own blanks, leading ones included, stay as they are.
  local prefix="DABREL-MSG "
  local at_level=${#prefix}
  local at_phase=$((at_level + 8 + 1))
  local at_text=$((at_phase + 1 + 1))
  while IFS= read -r line; do
    line="${line%$'\r'}"
    level="${line:at_level:8}"
    phase="${line:at_phase:1}"
    text="${line:at_text}"
    if (( (16#$level & ${masks[$phase]}) != 0 )); then
      printf '%b' "$text"
    fi
  done < <(qemu_debug_lines "$1" DABREL-MSG)
}

# qemu_phase_count DIR PHASE: how many messages the producer printed in
# PHASE.
qemu_phase_count() {
  qemu_debug_lines "$1" DABREL-MSG | awk -v p="$2" '$3 == p' | wc -l
}

# qemu_source DIR NAME: the debug-mask source NAME (cmos, hob, variable,
# set) as the checker found it at End of DXE: a number, or "none".
qemu_source() {
  sed -n "s/^DABREL-SOURCE: $2 \([^ ]*\).*/\1/p" "$1/debug.log" | tr -d '\r' | head -1
}

# qemu_reported_mask DIR IMAGE: what the Debug Mask protocol instance of
# IMAGE ("DabrelDxe" or "the producer") reported to the checker.
qemu_reported_mask() {
  sed -n "s/^DABREL-MASK: instance [0-9]*, $2: reports \(0x[0-9A-Fa-f]*\) .*/\1/p" "$1/debug.log" | head -1
}

# qemu_load_line DIR MODULE: the line of debug.log on which the DXE core
# loaded MODULE.efi (empty when it did not).
qemu_load_line() {
  grep -an "^Loading driver at .* $2\.efi" "$1/debug.log" 2>/dev/null | head -1 | cut -d: -f1
}

# qemu_hook_transcript DIR: the texts the hook received, in order. Returns
# non-zero when a text's length differs from the length the hook was given.
qemu_hook_transcript() {
  local line length text bad=0
  while IFS= read -r line; do
    line="${line%$'\r'}"
    line="${line#DABREL-HOOK }"
    length="${line%% *}"
    text="${line#* }"
    [ "$length" -eq "$(printf '%b' "$text" | wc -c)" ] || bad=1
    printf '%b' "$text"
  done < <(qemu_debug_lines "$1" DABREL-HOOK)
  return "$bad"
}

# qemu_hook_mask DIR: the level mask the hook announced when it installed.
qemu_hook_mask() {
  sed -n 's/^DemoHook: debug hook installed, level mask \(0x[0-9A-Fa-f]*\).*/\1/p' "$1/debug.log" | head -1
}

# qemu_divisor DIR COM1|COM2: the divisor the checker read back.
qemu_divisor() {
  sed -n "s/^DABREL-UART: $2 divisor \([0-9]*\) .*/\1/p" "$1/debug.log" | head -1
}

# qemu_check DIR NAME: PASS or FAIL as the checker reported check NAME, or
# nothing when it did not report it.
qemu_check() {
  sed -n "s/^DABREL-CHECK: \(PASS\|FAIL\) $2: .*/\1/p" "$1/debug.log" | head -1
}

# qemu_postcodes DIR: the bytes written to port 0xCB0, in hex.
qemu_postcodes() {
  od -An -v -tx1 "$1/postcodes.bin" 2>/dev/null | tr -s ' \n' ' ' | sed 's/^ //; s/ $//'
}

# qemu_escaped_texts DIR PREFIX [MASK]: the escaped texts of the checker's
# lines "PREFIX <number> <text>" (DABREL-HOOK: the number is the length) or
# "PREFIX <level> <phase> <text>" (DABREL-MSG), one per line; with MASK,
# only those whose first number (a message level, in hex) shares a bit
# with MASK.
qemu_escaped_texts() {
  local line number text
  while IFS= read -r line; do
    line="${line%$'\r'}"
    line="${line#"$2" }"
    number="${line%% *}"
    text="${line#* }"
    [ "$2" != DABREL-MSG ] || text="${text#* }"
    if [ $# -lt 3 ] || (( (16#$number & $3) != 0 )); then
      printf '%s\n' "$text"
    fi
  done < <(qemu_debug_lines "$1" "$2")
}

# qemu_in_order FILE: every text on stdin (escaped, one per line) occurs in
# FILE, each after the one before it; other bytes may lie between them.
# Prints the first text that is missing and returns non-zero.
qemu_in_order() {
  local rest="" chunk line
  IFS= read -r -d '' rest <"$1" || true
  while IFS= read -r line; do
    chunk="$(printf '%b' "$line"; printf x)"
    chunk="${chunk%x}"
    [ -n "$chunk" ] || continue
    case "$rest" in
      *"$chunk"*) rest="${rest#*"$chunk"}" ;;
      *) printf '%s\n' "$line"; return 1 ;;
    esac
  done
}

# qemu_image_protection DIR IMAGE: the judgement of DabrelQemuPkg's host
# tool qemu-image-protect (built on first use and whenever its source
# changes) on whether the page tables the checker reported in DIR/debug.log
# map DabrelDxe's code read-only and its data non-executable, by the
# section layout of IMAGE, the DabrelDxe.efi that was built into the
# firmware. Prints its PASS:/FAIL: lines; succeeds on PASS.
qemu_image_protection() {
  local tool="${DABREL_QEMU_WORKSPACE:-$REPO/Build/qemu}/host/qemu-image-protect"
  local src="$REPO/DabrelQemuPkg/Host/QemuImageProtect.cpp"
  if [ ! -x "$tool" ] || [ "$src" -nt "$tool" ]; then
    mkdir -p "$(dirname "$tool")"
    g++ -std=c++17 -O2 -Wall -Wextra -Werror -o "$tool.tmp" "$src" && mv "$tool.tmp" "$tool" ||
      { echo "FAIL: cannot build $src"; return 1; }
  fi
  "$tool" "$1/debug.log" "$2"
}

# Sourced by tools/qemu-test.sh and tools/run.sh: reading the files of one
# boot of the QEMU test platform (see tools/qemu-boot.sh).
#
# The checker lists on the debug console port (debug.log) what the producer
# printed ("DABREL-MSG <level> <text>", as the producer formatted it itself)
# and what the hook received ("DABREL-HOOK <length> <text>"), each text on
# one line with \r, \n, \\ and \xNN escapes; these helpers turn those
# lists back into the bytes the UARTs and the hook must have carried, so the
# host can compare them byte for byte. (PrintLib writes every line feed of a
# format as carriage return and line feed, so the transcripts end their
# lines with \r\n.)

# qemu_debug_lines DIR PREFIX: the lines of DIR/debug.log that start with
# PREFIX followed by a blank.
qemu_debug_lines() {
  grep -a "^$2 " "$1/debug.log" 2>/dev/null || true
}

# qemu_expected_transcript DIR MASK: the producer's messages whose level
# shares a bit with MASK, in order, as bytes.
qemu_expected_transcript() {
  local line level text
  while IFS= read -r line; do
    line="${line%$'\r'}"
    level="${line:11:8}"
    text="${line:20}"
    if (( (16#$level & $2) != 0 )); then
      printf '%b' "$text"
    fi
  done < <(qemu_debug_lines "$1" DABREL-MSG)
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

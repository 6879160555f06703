#!/usr/bin/env bash
# The QEMU scenarios: one OVMF build shared by every scenario, then one
# headless boot per scenario with its own CMOS bytes.
#
# Each scenario prints one line "PASS: <name>" or "FAIL: <name>", followed
# by indented details. A scenario passes only when its boot ended through
# isa-debug-exit with the checker's PASS, no check line reported FAIL, no
# assertion post code (0xD2) was recorded, COM1 and COM2 carried the same
# bytes, and its own conditions below hold. A failed build or a boot that
# ends any other way (time limit, crash, reset) fails the scenario.
#
#   uart-transcript  mask 0x80000000, selector 0x00: the producer's
#                    DEBUG_ERROR lines, and nothing else, on COM1 and COM2;
#                    the register block holds the queued values; divisor 1.
#   debug-mask-zero  mask 0: nothing at all on either port; the writes are
#                    still applied and the slot reads 0.
#   baud-9600        selector 0x06: both divisor latches read 12; the
#                    transcript is still complete.
#   hook-own-mask    mask 0: the hook still receives exactly the producer's
#                    messages its own mask selects, lengths included.
#
# Runs are kept in Build/qemu/runs/<scenario>/ (see tools/qemu-boot.sh).
# Exit status non-zero when any scenario failed.
set -uo pipefail

REPO="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# shellcheck source=tools/qemu-lib.sh
. "$REPO/tools/qemu-lib.sh"
RUNS="${DABREL_QEMU_WORKSPACE:-$REPO/Build/qemu}/runs"

# name | debug mask | baud selector
SCENARIOS=(
  "uart-transcript|0x80000000|0x00"
  "debug-mask-zero|0x00000000|0x00"
  "baud-9600|0x80000000|0x06"
  "hook-own-mask|0x00000000|0x00"
)

failed=0
report() { # report <name> <details...>: FAIL when any detail was given
  local name="$1"
  shift
  if [ $# -eq 0 ]; then
    echo "PASS: qemu/$name"
  else
    echo "FAIL: qemu/$name"
    printf '    %s\n' "$@"
    failed=$((failed + 1))
  fi
}

echo "[qemu-test] building the test platform (tools/qemu-build.sh)" >&2
if ! fd="$("$REPO/tools/qemu-build.sh" | tail -1)" || [ ! -f "$fd" ]; then
  for s in "${SCENARIOS[@]}"; do
    report "${s%%|*}" "the firmware did not build (see the messages above; build log: ${DABREL_QEMU_WORKSPACE:-$REPO/Build/qemu}/DabrelQemuX64-build.log)"
  done
  exit 1
fi

# Conditions every boot must meet; appends to the array named problems.
common_checks() {
  local dir="$1" result line
  result="$(cat "$dir/result" 2>/dev/null || echo error)"
  case "$result" in
    pass) ;;
    fail) problems+=("the checker reported FAIL") ;;
    timeout) problems+=("no result within the time limit ($(sed -n 's/^timeout=//p' "$dir/settings") s); last debug-port lines:")
             while IFS= read -r line; do problems+=("  $line"); done < <(tail -5 "$dir/debug.log" 2>/dev/null) ;;
    *) problems+=("QEMU ended without a checker result ($result); see $dir/qemu.log") ;;
  esac
  grep -aq '^DABREL-CHECK: RESULT PASS' "$dir/debug.log" 2>/dev/null ||
    [ "$result" != pass ] || problems+=("isa-debug-exit said PASS but the result line is missing")
  while IFS= read -r line; do problems+=("$line"); done < <(grep -a '^DABREL-CHECK: FAIL' "$dir/debug.log" 2>/dev/null)
  case " $(qemu_postcodes "$dir") " in
    *" d2 "*) problems+=("an assertion fired: post code 0xD2 on port 0xCB0 ($(qemu_postcodes "$dir"))") ;;
  esac
  if [ -f "$dir/com1.log" ] && [ -f "$dir/com2.log" ]; then
    cmp -s "$dir/com1.log" "$dir/com2.log" ||
      problems+=("COM1 and COM2 differ ($(wc -c <"$dir/com1.log") and $(wc -c <"$dir/com2.log") bytes): $(cmp "$dir/com1.log" "$dir/com2.log" 2>&1 | head -1)")
  else
    problems+=("a UART transcript is missing")
  fi
  # The register lines, judged here on their own numbers.
  local regs=0 bad=0 index address initial expected read
  while read -r _ index address _ initial _ expected _ read; do
    regs=$((regs + 1))
    [ "$expected" = "$read" ] || { bad=$((bad + 1)); problems+=("register $index at $address: expected $expected, read $read"); }
  done < <(qemu_debug_lines "$dir" DABREL-REG: | tr -d '\r')
  [ "$result" != pass ] || [ "$regs" -gt 0 ] || problems+=("no register lines from the checker")
}

# The COM1 transcript must be exactly the producer's lines under the mask.
transcript_matches() {
  local dir="$1" mask="$2"
  qemu_expected_transcript "$dir" "$mask" >"$dir/expected-com1.log"
  if [ ! -s "$dir/expected-com1.log" ]; then
    problems+=("the checker listed no producer message at mask $mask")
  elif ! cmp -s "$dir/expected-com1.log" "$dir/com1.log"; then
    problems+=("COM1 is not the producer's messages at mask $mask: $(cmp "$dir/expected-com1.log" "$dir/com1.log" 2>&1 | head -1)")
    problems+=("  expected $(wc -l <"$dir/expected-com1.log") lines ($dir/expected-com1.log), COM1 has $(wc -l <"$dir/com1.log") ($dir/com1.log)")
  fi
}

divisors_are() {
  local dir="$1" want="$2" d1 d2
  d1="$(qemu_divisor "$dir" COM1)"
  d2="$(qemu_divisor "$dir" COM2)"
  [ "$d1" = "$want" ] && [ "$d2" = "$want" ] ||
    problems+=("divisor latches read COM1 '${d1:-?}' COM2 '${d2:-?}', expected $want")
}

for s in "${SCENARIOS[@]}"; do
  IFS='|' read -r name mask selector <<<"$s"
  dir="$RUNS/$name"
  problems=()
  "$REPO/tools/qemu-boot.sh" --fd "$fd" --out "$dir" --debug-mask "$mask" --baud-selector "$selector" ||
    true # judged below from the run's files
  common_checks "$dir"
  case "$name" in
    uart-transcript)
      transcript_matches "$dir" "$mask"
      divisors_are "$dir" 1
      ;;
    debug-mask-zero)
      [ -f "$dir/com1.log" ] && [ ! -s "$dir/com1.log" ] || problems+=("COM1 carried $(wc -c <"$dir/com1.log" 2>/dev/null || echo '?') bytes at debug mask 0")
      [ -f "$dir/com2.log" ] && [ ! -s "$dir/com2.log" ] || problems+=("COM2 carried $(wc -c <"$dir/com2.log" 2>/dev/null || echo '?') bytes at debug mask 0")
      [ "$(qemu_check "$dir" registers)" = PASS ] || problems+=("the queued writes were not applied (check 'registers')")
      [ "$(qemu_check "$dir" slot)" = PASS ] || problems+=("the slot does not read 0 (check 'slot')")
      ;;
    baud-9600)
      divisors_are "$dir" 12
      transcript_matches "$dir" "$mask"
      ;;
    hook-own-mask)
      hook_mask="$(qemu_hook_mask "$dir")"
      if [ -z "$hook_mask" ]; then
        problems+=("the hook did not announce its level mask")
      else
        qemu_expected_transcript "$dir" "$hook_mask" >"$dir/expected-hook.log"
        qemu_hook_transcript "$dir" >"$dir/hook.log" || problems+=("the hook was given a length that differs from its text")
        [ -s "$dir/expected-hook.log" ] || problems+=("no producer message falls under the hook's mask $hook_mask")
        cmp -s "$dir/expected-hook.log" "$dir/hook.log" ||
          problems+=("the hook did not receive exactly the producer's messages under its mask $hook_mask ($dir/hook.log, $dir/expected-hook.log)")
      fi
      [ "$(qemu_check "$dir" hook)" = PASS ] || problems+=("the checker's hook check did not pass")
      [ -f "$dir/com1.log" ] && [ ! -s "$dir/com1.log" ] || problems+=("COM1 carried output at debug mask 0")
      ;;
  esac
  if [ ${#problems[@]} -gt 0 ]; then
    report "$name" "mask $mask, selector $selector, run in $dir" "${problems[@]}"
  else
    report "$name"
    echo "    mask $mask, selector $selector: $(cat "$dir/seconds") s ($(sed -n 's/^accel=//p' "$dir/settings")), COM1 $(wc -c <"$dir/com1.log") bytes"
  fi
done

[ "$failed" -eq 0 ]

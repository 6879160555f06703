#!/usr/bin/env bash
# The QEMU scenarios: one OVMF build per platform variant, then one
# headless boot per scenario with its own CMOS bytes and debug-mask sources
# (a fresh copy of the variable store each time).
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
# The debug-mask sources (see tools/run.sh --help). In each of these, COM1
# must be exactly the producer's messages, every phase under the mask in
# force for it, and the checker must report the sources it found as given
# and both Debug Mask protocol instances as expected:
#   hob-over-cmos     HOB 0x80000040 with CMOS 0x80000000 and EFIDebug
#                     0x80000002: the HOB settles both images in their
#                     constructors, over CMOS and the variable.
#   hob-zero          HOB 0 with the same CMOS and variable: both masks
#                     settle at 0 and nothing reaches either UART.
#   efidebug-later    EFIDebug 0x80000042 with CMOS 0x80000000: the
#                     producer's entry (before the variable driver) prints
#                     under CMOS, its print once the variable service is up
#                     under the variable, which it reports from then on.
#   efidebug-dabreldxe  EFIDebug 0x80000000 with CMOS 0: DabrelDxe, loaded
#                     before the variable driver, keeps the CMOS mask 0 to
#                     the end, while OVMF's variable driver returns the
#                     variable and the producer takes it.
#   set-debug-mask    the mask client sets the producer's mask to 0x80400002
#                     (CMOS 0x80000000): the producer's later lines follow
#                     the new mask, DabrelDxe's mask is unchanged.
# The ones that rely on the dispatch order check it in OVMF's log: DabrelDxe
# and the producer loaded before VariableRuntimeDxe, the mask client after.
# The platform-wide variant (DabrelQemuX64Wide.dsc: the debug library in
# every DXE driver) is built too and booted by these:
#   wide-error       mask 0x80000000: the producer's DEBUG_ERROR lines are
#                    among the other drivers' on COM1, in order.
#   wide-info        mask 0x80000040, the hook's own mask: every message the
#                    hook was given, from many drivers (the checker's
#                    "senders" check), is on COM1 in order, and COM1 carries
#                    more than at wide-error.
#   wide-mask-zero   mask 0: nothing on either UART from any driver.
#
# Runs are kept in Build/qemu/runs/<scenario>/ (see tools/qemu-boot.sh).
# Exit status non-zero when any scenario failed.
set -uo pipefail

REPO="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# shellcheck source=tools/qemu-lib.sh
. "$REPO/tools/qemu-lib.sh"
RUNS="${DABREL_QEMU_WORKSPACE:-$REPO/Build/qemu}/runs"

# name | CMOS debug mask | baud selector | EFIDebug | HOB | SetDebugMask |
# variant (tools/qemu-build.sh)
SCENARIOS=(
  "uart-transcript|0x80000000|0x00||||component"
  "debug-mask-zero|0x00000000|0x00||||component"
  "baud-9600|0x80000000|0x06||||component"
  "hook-own-mask|0x00000000|0x00||||component"
  "hob-over-cmos|0x80000000|0x00|0x80000002|0x80000040||component"
  "hob-zero|0x80000000|0x00|0x80000002|0x00000000||component"
  "efidebug-later|0x80000000|0x00|0x80000042|||component"
  "efidebug-dabreldxe|0x00000000|0x00|0x80000000|||component"
  "set-debug-mask|0x80000000|0x00|||0x80400002|component"
  "wide-error|0x80000000|0x00||||wide"
  "wide-info|0x80000040|0x00||||wide"
  "wide-mask-zero|0x00000000|0x00||||wide"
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

# One build per variant; a variant that does not build fails its scenarios.
declare -A FDS=()
for variant in component wide; do
  echo "[qemu-test] building the $variant test platform (tools/qemu-build.sh --variant $variant)" >&2
  if fd="$("$REPO/tools/qemu-build.sh" --variant "$variant" | tail -1)" && [ -f "$fd" ]; then
    FDS[$variant]="$fd"
  fi
done

# common_checks DIR IMAGE: conditions every boot must meet (IMAGE: the
# DabrelDxe.efi built into its firmware); appends to the array named problems.
common_checks() {
  local dir="$1" image="$2" result line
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
  # Image protection, from the page tables the checker read at its report.
  if [ "$result" = pass ]; then
    qemu_image_protection "$dir" "$image" >"$dir/protection.log" 2>&1
    while IFS= read -r line; do problems+=("${line#FAIL: }"); done < <(grep -v '^PASS: ' "$dir/protection.log")
  fi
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
  local regs=0 bad=0 index address expected read
  # DABREL-REG: <index> <address> initial <value> expected <value> read <value>
  while read -r _ index address _ _ _ expected _ read; do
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

# The sources the checker found must be the ones the scenario gave.
sources_are() {
  local dir="$1" efidebug="$2" hob="$3" set="$4" want got name
  for name in hob variable set; do
    case "$name" in
      hob) want="$hob" ;;
      variable) want="$efidebug" ;;
      set) want="$set" ;;
    esac
    got="$(qemu_source "$dir" "$name")"
    if [ -z "$want" ]; then
      [ "$got" = none ] || problems+=("the checker found the $name source '${got:-?}' where none was given")
    elif [ "$got" = none ] || [ -z "$got" ] || [ $((got)) -ne $((want)) ]; then
      problems+=("the checker found the $name source '${got:-?}', given $want")
    fi
  done
}

# The masks the producer had in its three phases, from the sources given:
# before the variable service the HOB's or CMOS's; once it is up the HOB's,
# else a non-zero variable's, else CMOS's; after a SetDebugMask its value.
phase_masks() {
  local cmos="$1" efidebug="$2" hob="$3" set="$4" early later
  if [ -n "$hob" ]; then early=$hob; later=$hob; else early=$cmos; later=$cmos; fi
  [ -n "$hob" ] || [ -z "$efidebug" ] || [ $((efidebug)) -eq 0 ] || later=$efidebug
  echo "$early $later ${set:-$later}"
}

# COM1 must be the producer's messages, each phase under its own mask.
phased_transcript_matches() {
  local dir="$1" m0="$2" m1="$3" m2="$4"
  qemu_expected_transcript "$dir" "$m0" "$m1" "$m2" >"$dir/expected-com1.log"
  cmp -s "$dir/expected-com1.log" "$dir/com1.log" ||
    problems+=("COM1 is not the producer's messages under the masks $m0 (entry), $m1 (later), $m2 (after SetDebugMask): $(cmp "$dir/expected-com1.log" "$dir/com1.log" 2>&1 | head -1) ($dir/expected-com1.log, $dir/com1.log)")
  [ "$(qemu_phase_count "$dir" 1)" -gt 0 ] || problems+=("the producer printed nothing once the variable service was up (mask client missing?)")
}

reported_mask_is() {
  local dir="$1" image="$2" want="$3" why="$4" got
  got="$(qemu_reported_mask "$dir" "$image")"
  [ -n "$got" ] && [ $((got)) -eq $((want)) ] ||
    problems+=("$image's Debug Mask instance reports '${got:-nothing}', expected $want ($why)")
}

# DabrelDxe and the producer are loaded before OVMF's variable driver, the
# mask client after it: what the variable scenarios expect rests on it.
dispatch_order_holds() {
  local dir="$1" dabrel producer variable client
  dabrel="$(qemu_load_line "$dir" DabrelDxe)"
  producer="$(qemu_load_line "$dir" DemoProducerDxe)"
  variable="$(qemu_load_line "$dir" VariableRuntimeDxe)"
  client="$(qemu_load_line "$dir" DemoMaskClientDxe)"
  if [ -z "$dabrel" ] || [ -z "$producer" ] || [ -z "$variable" ] || [ -z "$client" ]; then
    problems+=("debug.log lacks a load line (DabrelDxe '${dabrel}', DemoProducerDxe '${producer}', VariableRuntimeDxe '${variable}', DemoMaskClientDxe '${client}')")
  elif [ "$dabrel" -gt "$variable" ] || [ "$producer" -gt "$variable" ] || [ "$client" -lt "$variable" ]; then
    problems+=("dispatch order changed: debug.log lines DabrelDxe $dabrel, DemoProducerDxe $producer, VariableRuntimeDxe $variable, DemoMaskClientDxe $client")
  fi
}

# port_silent DIR COM1|COM2 WHY: the port's transcript exists and is empty.
port_silent() {
  local log
  log="$1/$(tr '[:upper:]' '[:lower:]' <<<"$2").log"
  if [ ! -f "$log" ]; then
    problems+=("no $2 transcript ($log)")
  elif [ -s "$log" ]; then
    problems+=("$2 carried $(wc -c <"$log") bytes $3")
  fi
}

# checker_passed DIR CHECK WHAT: the checker reported PASS for CHECK;
# WHAT says what a failure means.
checker_passed() {
  [ "$(qemu_check "$1" "$2")" = PASS ] || problems+=("$3 (check '$2')")
}

divisors_are() {
  local dir="$1" want="$2" d1 d2
  d1="$(qemu_divisor "$dir" COM1)"
  d2="$(qemu_divisor "$dir" COM2)"
  [ "$d1" = "$want" ] && [ "$d2" = "$want" ] ||
    problems+=("divisor latches read COM1 '${d1:-?}' COM2 '${d2:-?}', expected $want")
}

# in_order_on_com1 DIR WHAT PREFIX [MASK]: the texts of the checker's
# PREFIX lines (under MASK) are all on COM1, in order; there must be some.
in_order_on_com1() {
  local dir="$1" what="$2" texts missing
  shift 2
  texts="$(qemu_escaped_texts "$dir" "$@")"
  if [ -z "$texts" ]; then
    problems+=("the checker listed none of $what")
  elif ! missing="$(qemu_in_order "$dir/com1.log" <<<"$texts")"; then
    problems+=("$what are not all on COM1 in order; first missing: $missing")
  fi
}

for s in "${SCENARIOS[@]}"; do
  IFS='|' read -r name mask selector efidebug hob set variant <<<"$s"
  dir="$RUNS/$name"
  problems=()
  if [ -z "${FDS[$variant]:-}" ]; then
    report "$name" "the $variant firmware did not build (see the messages above, which name the build log)"
    continue
  fi
  sources=()
  [ -z "$efidebug" ] || sources+=(--efidebug "$efidebug")
  [ -z "$hob" ] || sources+=(--hob-mask "$hob")
  [ -z "$set" ] || sources+=(--set-mask "$set")
  "$REPO/tools/qemu-boot.sh" --fd "${FDS[$variant]}" --out "$dir" --debug-mask "$mask" --baud-selector "$selector" "${sources[@]}" ||
    true # judged below from the run's files
  common_checks "$dir" "${FDS[$variant]%_CODE.fd}_DabrelDxe.efi"
  sources_are "$dir" "$efidebug" "$hob" "$set"
  read -r m0 m1 m2 <<<"$(phase_masks "$mask" "$efidebug" "$hob" "$set")"
  case "$name" in
    uart-transcript)
      transcript_matches "$dir" "$mask"
      divisors_are "$dir" 1
      ;;
    debug-mask-zero)
      port_silent "$dir" COM1 "at debug mask 0"
      port_silent "$dir" COM2 "at debug mask 0"
      checker_passed "$dir" registers "the queued writes were not applied"
      checker_passed "$dir" slot "the slot does not read 0"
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
      checker_passed "$dir" hook "the hook did not get what the checker expected"
      port_silent "$dir" COM1 "at debug mask 0"
      ;;
    hob-over-cmos)
      phased_transcript_matches "$dir" "$m0" "$m1" "$m2"
      reported_mask_is "$dir" DabrelDxe "$hob" "the HOB settles it in its constructor"
      reported_mask_is "$dir" "the producer" "$hob" "the HOB settles it in its constructor, the variable is never asked"
      # The HOB's mask lets DEBUG_INFO through, CMOS's does not: its lines show the HOB won.
      grep -aq 'DEBUG_INFO' "$dir/com1.log" || problems+=("no DEBUG_INFO line on COM1: the HOB's mask $hob did not take effect")
      ;;
    hob-zero)
      port_silent "$dir" COM1 "with a HOB of 0, which must settle the mask at 0 over CMOS $mask and EFIDebug $efidebug"
      reported_mask_is "$dir" DabrelDxe 0 "a HOB of 0 settles the mask at 0"
      reported_mask_is "$dir" "the producer" 0 "a HOB of 0 settles the mask at 0"
      ;;
    efidebug-later)
      dispatch_order_holds "$dir"
      phased_transcript_matches "$dir" "$m0" "$m1" "$m2"
      reported_mask_is "$dir" "the producer" "$efidebug" "settled on the variable at its first print once the variable service was up"
      grep -aq 'later in DXE: a DEBUG_WARN line' "$dir/com1.log" ||
        problems+=("the producer's DEBUG_WARN line of later in DXE is missing on COM1: EFIDebug $efidebug did not take effect")
      ! grep -aq 'outside the hook' "$dir/com1.log" ||
        problems+=("the producer's DEBUG_WARN line of its entry point reached COM1: the variable took effect before the variable service was up")
      ;;
    efidebug-dabreldxe)
      dispatch_order_holds "$dir"
      phased_transcript_matches "$dir" "$m0" "$m1" "$m2"
      reported_mask_is "$dir" DabrelDxe "$mask" "loaded before the variable driver, it never settles on EFIDebug and keeps the CMOS mask"
      reported_mask_is "$dir" "the producer" "$efidebug" "the variable, once the variable service is up"
      ;;
    set-debug-mask)
      dispatch_order_holds "$dir"
      phased_transcript_matches "$dir" "$m0" "$m1" "$m2"
      [ "$(qemu_phase_count "$dir" 2)" -gt 0 ] || problems+=("the producer printed nothing after the SetDebugMask")
      reported_mask_is "$dir" "the producer" "$set" "set by the mask client"
      reported_mask_is "$dir" DabrelDxe "$mask" "SetDebugMask went to the producer's instance only"
      grep -aq 'after SetDebugMask: a DEBUG_VERBOSE line' "$dir/com1.log" ||
        problems+=("the DEBUG_VERBOSE line after SetDebugMask is missing on COM1: the new mask $set did not take effect")
      ! grep -aq 'after SetDebugMask: a DEBUG_INFO line' "$dir/com1.log" ||
        problems+=("a DEBUG_INFO line after SetDebugMask reached COM1, outside the new mask $set")
      checker_passed "$dir" mask-client "the mask client's SetDebugMask did not do what the checker expected"
      ;;
    wide-error)
      in_order_on_com1 "$dir" "the producer's DEBUG_ERROR messages" DABREL-MSG "$mask"
      ;;
    wide-info)
      checker_passed "$dir" senders "the images that printed are not the ones the checker expected"
      [ "$(qemu_hook_mask "$dir")" = "$mask" ] || problems+=("the hook's mask is '$(qemu_hook_mask "$dir")', not the debug mask $mask")
      in_order_on_com1 "$dir" "the messages the hook was given" DABREL-HOOK
      in_order_on_com1 "$dir" "the producer's messages" DABREL-MSG "$mask"
      narrow="$RUNS/wide-error/com1.log"
      if [ -f "$narrow" ] && [ "$(wc -c <"$dir/com1.log")" -le "$(wc -c <"$narrow")" ]; then
        problems+=("COM1 carried $(wc -c <"$dir/com1.log") bytes with DEBUG_INFO added, no more than the $(wc -c <"$narrow") at DEBUG_ERROR alone")
      fi
      ;;
    wide-mask-zero)
      port_silent "$dir" COM1 "at debug mask 0"
      port_silent "$dir" COM2 "at debug mask 0"
      ;;
  esac
  given="mask $mask, selector $selector${efidebug:+, EFIDebug $efidebug}${hob:+, HOB $hob}${set:+, SetDebugMask $set}"
  if [ ${#problems[@]} -gt 0 ]; then
    report "$name" "$variant build, $given, run in $dir" "${problems[@]}"
  else
    report "$name"
    echo "    $variant build, $given: $(cat "$dir/seconds") s ($(sed -n 's/^accel=//p' "$dir/settings")), COM1 $(wc -c <"$dir/com1.log") bytes"
  fi
done

# The protection judgement must see a fault: the first scenario's report
# with one code page made writable, and again with one data page made
# executable (pages of DabrelDxe's own sections, by the built image), must
# each fail it.
first="$RUNS/${SCENARIOS[0]%%|*}"
image="${FDS[component]:-none}"
image="${image%_CODE.fd}_DabrelDxe.efi"
problems=()
if ! qemu_image_protection "$first" "$image" >/dev/null 2>&1; then
  problems+=("no passing report to alter in $first/debug.log")
else
  code="$(grep -a -m1 ' ro x' "$first/debug.log" | tr -d '\r')"
  data="$(grep -a ' rw nx' "$first/debug.log" | tail -1 | tr -d '\r')"
  fault="$RUNS/image-protection-sees-fault"
  mkdir -p "$fault"
  for change in "$code|${code% ro x} rw x|a writable code page" "$data|${data% rw nx} rw x|an executable data page"; do
    IFS='|' read -r from to what <<<"$change"
    sed "s/^$from\r\?\$/$to/" "$first/debug.log" >"$fault/debug.log"
    if cmp -s "$first/debug.log" "$fault/debug.log"; then
      problems+=("could not make $what out of '$from'")
    elif qemu_image_protection "$fault" "$image" >"$fault/protection.log" 2>&1; then
      problems+=("$what passed the protection check ($fault/protection.log)")
    fi
  done
fi
if [ ${#problems[@]} -gt 0 ]; then report image-protection-sees-fault "${problems[@]}"; else report image-protection-sees-fault; fi

[ "$failed" -eq 0 ]

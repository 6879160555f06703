#!/usr/bin/env bash
# The QEMU scenarios: one OVMF build per platform variant, then one
# headless boot per scenario with its own CMOS bytes and debug-mask sources
# (a fresh copy of the variable store each time), each judged by qemu-judge.
#
# The scenarios, what every boot must show and each scenario's own
# conditions are the table of DabrelQemuPkg/Host/QemuJudge.cpp and the
# functions of the Judge*.cpp files beside it (see DabrelQemuPkg/README.md); this
# script only builds, boots and passes on the judge's lines: one
# "PASS: qemu/<name>" or "FAIL: qemu/<name>" per scenario, with indented
# details. A variant that does not build fails its scenarios. Each boot's
# image protection is judged against the DabrelDxe.efi that
# tools/qemu-build.sh keeps beside that firmware's flash images.
#
# The OS scenarios (os-*: Linux boots on the firmware, tools/qemu-boot.sh
# --os) cost a Linux boot each, and the first one fetches Debian's kernel
# (tools/linux-guest.sh): they run in the full scope only, not with
# DABREL_TEST_SCOPE=core (CI's other EDK II releases). Each scenario's
# time is printed.
#
# Then the integration guide's recipe (docs/integration.md, way B) on OVMF's
# own descriptions, tools/recipe-test.sh.
#
# Runs are kept in Build/qemu/runs/<scenario>/ (see tools/qemu-boot.sh).
# Exit status non-zero when any scenario failed.
set -uo pipefail

REPO="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
RUNS="${DABREL_QEMU_WORKSPACE:-$REPO/Build/qemu}/runs"
JUDGE="$REPO/Build/host-tools/qemu-judge"

if ! "$REPO/tools/host-tools.sh" || ! scenarios="$("$JUDGE" scenarios)"; then
  echo "FAIL: qemu/host-tools"
  echo "    the host tools do not build (see the messages above)"
  exit 1
fi

declare -A FDS=()
failed=0
while read -r name variant options; do
  case " $options " in
    *" --os "*)
      if [ "${DABREL_TEST_SCOPE:-all}" = core ]; then
        echo "[qemu-test] $name: left out with DABREL_TEST_SCOPE=core (an OS boot; run in the full scope)" >&2
        continue
      fi ;;
    *" --memory-log "*)
      # Current upstream OVMF gives its PEI stack 24 KiB of temporary RAM,
      # and PlatformPei's MtrrLib frame (29 KiB) reaches 13 KiB below it,
      # into the HOBs: the debug library builds no log HOB in temporary
      # RAM there, so the log has no records of PEI before memory, which
      # the scenario asks for. It runs on the Debian releases only, not on
      # a tree given by EDK2_PATH.
      if [ -n "${EDK2_PATH:-}" ]; then
        echo "[qemu-test] $name: left out with EDK2_PATH (upstream OVMF's PEI stack overruns its temporary RAM into the HOBs, so no PEI log is kept before memory)" >&2
        continue
      fi ;;
  esac
  if [ -z "${FDS[$variant]+built}" ]; then
    echo "[qemu-test] building the $variant test platform (tools/qemu-build.sh --variant $variant)" >&2
    FDS[$variant]=""
    started=$SECONDS
    if fd="$("$REPO/tools/qemu-build.sh" --variant "$variant" </dev/null | tail -1)" && [ -f "$fd" ]; then
      FDS[$variant]="$fd"
    fi
    echo "[qemu-test] $variant build: $((SECONDS - started)) s" >&2
  fi
  if [ -z "${FDS[$variant]}" ]; then
    printf 'FAIL: qemu/%s\n    the %s firmware did not build (see the messages above, which name the build log)\n' "$name" "$variant"
    failed=$((failed + 1))
    continue
  fi
  started=$SECONDS
  # shellcheck disable=SC2086 # the judge's options are words
  "$REPO/tools/qemu-boot.sh" --fd "${FDS[$variant]}" --out "$RUNS/$name" $options </dev/null ||
    true # judged from the run's files
  echo "[qemu-test] $name: $((SECONDS - started)) s" >&2
  "$JUDGE" judge "$name" "$RUNS" "${FDS[$variant]%_CODE.fd}_DabrelDxe.efi" || failed=$((failed + 1))
  first="${first:-$name}"
done <<<"$scenarios"

# The protection judgement must see a fault on real data: the first
# scenario's page report with a code page made writable, and again with a
# data page made executable, must each fail it.
if [ -n "${FDS[component]:-}" ]; then
  "$JUDGE" protection-sees-fault "$RUNS/$first" "${FDS[component]%_CODE.fd}_DabrelDxe.efi" || failed=$((failed + 1))
else
  printf 'FAIL: qemu/image-protection-sees-fault\n    the component firmware did not build\n'
  failed=$((failed + 1))
fi

# The board layout must be seen to matter on real data: the component
# firmware (the Default layout) booted as if it had another layout's
# (that layout's file, kept beside its firmware, with the scenario's
# options) must fail that layout's scenario: it reads the Default layout's
# CMOS bytes, reports two UARTs, and writes where one UART's layout has
# none.
for name in layout-moved layout-one-uart; do
  read -r variant options < <(grep "^$name " <<<"$scenarios" | cut -d' ' -f2-)
  if [ -z "${FDS[component]:-}" ] || [ -z "${FDS[$variant]:-}" ]; then
    printf 'FAIL: qemu/%s-sees-fault\n    the component or the %s firmware did not build\n' "$name" "$variant"
    failed=$((failed + 1))
    continue
  fi
  # shellcheck disable=SC2086 # the judge's options are words
  "$REPO/tools/qemu-boot.sh" --fd "${FDS[component]}" --layout "${FDS[$variant]%_CODE.fd}_Layout.dsc.inc" \
    --out "$RUNS/sees-fault/$name" $options </dev/null >/dev/null 2>&1 || true
  if verdict="$("$JUDGE" judge "$name" "$RUNS/sees-fault" "${FDS[component]%_CODE.fd}_DabrelDxe.efi")"; then
    printf 'FAIL: qemu/%s-sees-fault\n    the Default-layout firmware passed %s\n' "$name" "$name"
    failed=$((failed + 1))
  else
    printf 'PASS: qemu/%s-sees-fault\n    the Default-layout firmware fails %s: %s\n' "$name" "$name" "$(sed -n 3p <<<"$verdict" | sed 's/^ *//')"
  fi
done

# The integration guide's recipe on OVMF's own descriptions (tools/recipe-test.sh):
# four more OVMF builds (OvmfPkgX64, the SMM build of OvmfPkgIa32X64,
# OvmfPkgIa32, Microvm; a platform the tree lacks is skipped) and their
# short boots, S3 boots on the SMM build and OvmfPkgIa32, Linux on the SMM
# build and on Microvm, and a makefile-only pass that must catch the recipe
# pasted too early. Its PASS/FAIL lines are the caller's to count (SKIP
# lines count neither way); its closing count is not repeated.
# Not on EDK II 2022.11 (CI's leg with DABREL_EDK2_RELEASE=2022.11), for
# CI's time: the recipe passes there too when run by hand
# (DABREL_EDK2_RELEASE=2022.11 tools/recipe-test.sh).
if [ "${DABREL_EDK2_RELEASE:-}" = 2022.11 ] && [ -z "${EDK2_PATH:-}" ]; then
  echo "[qemu-test] recipe: left out on EDK II 2022.11 (run tools/recipe-test.sh by hand)" >&2
else
  started=$SECONDS
  "$REPO/tools/recipe-test.sh" </dev/null | grep -Ev '^[0-9]+ passed, [0-9]+ failed$'
  [ "${PIPESTATUS[0]}" -eq 0 ] || failed=$((failed + 1))
  echo "[qemu-test] recipe: $((SECONDS - started)) s" >&2
fi

[ "$failed" -eq 0 ]

#!/usr/bin/env bash
# Build the libFuzzer targets of DabrelTestPkg/DabrelTestPkgFuzz.dsc with
# clang and run each for a bounded time.
#
#   tools/fuzz.sh [--seconds N] [--jobs J] [TARGET...]
#
#   --seconds N  run each target for N seconds (default 60); tools/test.sh
#                runs every target for 30
#   --jobs J     run J libFuzzer processes per target, sharing its corpus
#                (default 1)
#   TARGET       ApplyFuzz, MaskFuzz, RoutingFuzz (default: all three)
#
# Each target starts from its seed corpus in DabrelTestPkg/Fuzz/<TARGET>/
# Corpus (never written) and from what earlier runs found, kept in
# Build/<edk2>-fuzz/Build/fuzz/<TARGET>/corpus. Any crash, leak, sanitizer
# report or broken invariant fails the target; the input is saved under
# Build/<edk2>-fuzz/Build/fuzz/<TARGET>/ and its report printed. Prints
# "PASS: fuzz/<TARGET> (...)" or "FAIL: fuzz/<TARGET>" per target, with the
# executions run, and ends with "N passed, M failed".
#
# clang, clang++ and the compiler runtime with libFuzzer (libclang-rt-dev)
# are installed by tools/bootstrap.sh when missing. The targets build in a
# workspace of their own (DABREL_WORKSPACE_SUFFIX=-fuzz): tools/fuzz-cc
# stands in for gcc there, and the GCC-family tag's objects of the other
# workspaces are never mixed with clang's.
set -uo pipefail
REPO="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$REPO" || exit 1

SECONDS_EACH=60
JOBS_EACH=1
TARGETS=()
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) SECONDS_EACH="$2"; shift 2 ;;
    --seconds=*) SECONDS_EACH="${1#*=}"; shift ;;
    --jobs) JOBS_EACH="$2"; shift 2 ;;
    --jobs=*) JOBS_EACH="${1#*=}"; shift ;;
    -h|--help) sed -n '2,26p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "fuzz: unknown option $1" >&2; exit 2 ;;
    *) TARGETS+=("$1"); shift ;;
  esac
done
[ ${#TARGETS[@]} -gt 0 ] || TARGETS=(ApplyFuzz MaskFuzz RoutingFuzz)
case "$SECONDS_EACH" in ''|*[!0-9]*) echo "fuzz: --seconds takes a whole number" >&2; exit 2 ;; esac

say() { printf '[fuzz] %s\n' "$*"; }
give_up() { # give_up <what> [log]
  echo "FAIL: fuzz/$1"
  if [ -n "${2:-}" ] && [ -f "$2" ]; then
    grep -E '(^|[^-])([Ee]rror|undefined reference)[ :]' "$2" | grep -v '^"' | head -20 | sed 's/^/    /'
  fi
  echo "0 passed, 1 failed"
  exit 1
}

# clang first, then its runtime: the runtime's path depends on the clang
# release (per-target directories from clang 15 on), so it is asked of
# clang itself.
DABREL_EXTRA_TOOLS="clang:clang clang++:clang ${DABREL_EXTRA_TOOLS:-}" tools/bootstrap.sh >/dev/null || give_up "bootstrap (clang)"
runtime="$(clang --rtlib=compiler-rt -print-libgcc-file-name 2>/dev/null)"
runtime="${runtime/builtins/fuzzer}"
[ -n "$runtime" ] || give_up "clang names no compiler runtime"
DABREL_EXTRA_TOOLS="$runtime:libclang-rt-dev" tools/bootstrap.sh >/dev/null || give_up "bootstrap (libclang-rt-dev)"

export DABREL_WORKSPACE_SUFFIX=-fuzz
# shellcheck disable=SC1091
. tools/env.sh >/dev/null || give_up "tools/env.sh"
export GCC_BIN="$REPO/tools/fuzz-cc/" GCC5_BIN="$REPO/tools/fuzz-cc/"
TOOLCHAIN="$DABREL_HOST_TOOLCHAIN"
LOGS="$WORKSPACE/Build/logs"
BIN="$WORKSPACE/Build/DabrelTestPkgFuzz/NOOPT_$TOOLCHAIN/X64"
OUT="$WORKSPACE/Build/fuzz"
mkdir -p "$LOGS" "$OUT"

say "building the fuzz targets with clang (log: $LOGS/fuzz-build.log)"
build -p DabrelTestPkg/DabrelTestPkgFuzz.dsc -a X64 -t "$TOOLCHAIN" -b NOOPT -n "$(nproc)" \
  >"$LOGS/fuzz-build.log" 2>&1 || give_up "build DabrelTestPkg/DabrelTestPkgFuzz.dsc" "$LOGS/fuzz-build.log"

export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:abort_on_error=1"
export UBSAN_OPTIONS="halt_on_error=1:abort_on_error=1:print_stacktrace=1:suppressions=$REPO/DabrelTestPkg/Sanitizer/UndefinedBehavior.supp"

passed=0
failed=0
for target in "${TARGETS[@]}"; do
  exe="$BIN/$target"
  seeds="$REPO/DabrelTestPkg/Fuzz/$target/Corpus"
  work="$OUT/$target"
  if [ ! -x "$exe" ] || [ ! -d "$seeds" ]; then
    echo "FAIL: fuzz/$target (no such target)"
    failed=$((failed + 1))
    continue
  fi

  mkdir -p "$work/corpus"
  rm -f "$work"/crash-* "$work"/leak-* "$work"/timeout-* "$work"/oom-*
  dict=()
  [ -f "$REPO/DabrelTestPkg/Fuzz/$target/$target.dict" ] && dict=("-dict=$REPO/DabrelTestPkg/Fuzz/$target/$target.dict")
  say "running $target for $SECONDS_EACH s ($JOBS_EACH job(s); log: $work/run.log)"
  fork=()
  [ "$JOBS_EACH" -gt 1 ] && fork=("-fork=$JOBS_EACH" "-ignore_crashes=0")
  "$exe" -max_total_time="$SECONDS_EACH" -print_final_stats=1 -timeout=20 -rss_limit_mb=2048 \
    -artifact_prefix="$work/" "${fork[@]}" "${dict[@]}" "$work/corpus" "$seeds" >"$work/run.log" 2>&1
  status=$?
  runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/run.log" | tail -1)"
  [ -n "$runs" ] || runs="$(grep -oE '^Done [0-9]+ runs' "$work/run.log" | grep -oE '[0-9]+' | tail -1)"
  [ -n "$runs" ] || runs="$(grep -oE '^#[0-9]+' "$work/run.log" | tail -1 | tr -d '#')"
  inputs="$(find "$work/corpus" -type f | wc -l)"
  artifact="$(ls "$work"/crash-* "$work"/leak-* "$work"/timeout-* "$work"/oom-* 2>/dev/null | head -1)"
  if [ "$status" -eq 0 ] && [ -z "$artifact" ]; then
    echo "PASS: fuzz/$target (${runs:-?} executions in $SECONDS_EACH s, corpus $inputs inputs)"
    passed=$((passed + 1))
  else
    echo "FAIL: fuzz/$target (exit status $status after ${runs:-?} executions)"
    grep -E 'ERROR: |runtime error: |invariant broken|SUMMARY: |Test unit written' "$work/run.log" | head -12 | sed 's/^/    /'
    [ -n "$artifact" ] && echo "    input: $artifact (replay: $exe $artifact)"
    failed=$((failed + 1))
  fi
done

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]

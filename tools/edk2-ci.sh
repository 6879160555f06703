#!/usr/bin/env bash
# EDK II's own package checks, run over DabrelPkg, DabrelQemuPkg and
# DabrelTestPkg as EDK II's CI runs them over its own packages:
# stuart_ci_build with the plugins of the upstream tree's .pytool/Plugin
# (CharEncodingCheck, DependencyCheck, DscCompleteCheck, GuidCheck,
# LibraryClassCheck, LicenseCheck, SpellCheck, UncrustifyCheck, EccCheck,
# HostUnitTestDscCompleteCheck, and the compiler plugins where a package's
# ci.yaml gives them a description to build), configured by each package's
# <Package>.ci.yaml. One PASS:/FAIL: line per plugin and package, then
# "N passed, M failed".
#
#   tools/edk2-ci.sh [--tree DIR]
#
# The tree is the upstream EDK II that ../shared/edk2-upstream/prepare.sh
# makes beside the clone (in Build/edk2-upstream, as CI's upstream leg uses
# it), or DIR. Without either the stage says so and counts neither way.
#
# The tools, installed once into the cache (~/.cache/dabrel/edk2-ci):
#   - edk2-pytool-library and edk2-pytool-extensions, into a venv made from
#     Debian's python3 with its site packages (their dependencies are
#     Debian's python3-* packages, which the bootstrap installs): from the
#     Python package index at the versions the tree's pip-requirements.txt
#     asks for when the index answers, otherwise from the release tarballs
#     in ../shared/edk2-ci-tools, checked against their SHA-256;
#   - antlr4-python3-runtime 4.13 (BaseTools' ECC parser was generated with
#     ANTLR 4.13 and refuses an older runtime; Debian has 4.9): from the
#     index, otherwise from another Python on the machine that has it;
#   - TianoCore's uncrustify 73.0.11, built from its tarball with CMake;
#   - cspell 5.20.0 (the version EDK II's SpellCheck pins), from the npm
#     registry.
#
# The workspace is a scratch git repository, Build/edk2-ci/ws: the first
# commit (origin/master) holds the tree's .pytool, the second the packages'
# files as they are in this checkout, so every file is new to the checks,
# as it is to a platform team that takes the packages in. Logs:
# Build/edk2-ci/ws/Build/CI_BUILDLOG.txt and the per-plugin logs beside it.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
REPO="$(pwd)"
CACHE_ROOT="${DABREL_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/dabrel}"
CI_CACHE="$CACHE_ROOT/edk2-ci"
TOOLS_SRC="$REPO/../shared/edk2-ci-tools"
OUT="$REPO/Build/edk2-ci"
PACKAGES=(DabrelPkg DabrelQemuPkg DabrelTestPkg)

say() { printf '[edk2-ci] %s\n' "$*" >&2; }
die() {
  printf '[edk2-ci] error: %s\n' "$*" >&2
  echo "FAIL: edk2-ci ($*)"
  echo "0 passed, 1 failed"
  exit 1
}

tree=""
case "${1:-}" in
  --tree) tree="${2:?--tree needs a folder}" ;;
  "") ;;
  *) die "unknown argument $1" ;;
esac

if [ -z "$tree" ]; then
  upstream="$REPO/../shared/edk2-upstream"
  if [ ! -x "$upstream/prepare.sh" ]; then
    echo "SKIPPED: edk2-ci (no upstream EDK II beside the clone, $upstream; counted neither passed nor failed)"
    echo "0 passed, 0 failed"
    exit 0
  fi
  mkdir -p "$OUT"
  say "preparing the upstream EDK II tree ($upstream/prepare.sh)"
  tree="$("$upstream/prepare.sh" "$REPO/Build/edk2-upstream" 2>"$OUT/prepare.log" | tail -n 1)" ||
    { tail -20 "$OUT/prepare.log" >&2; die "prepare.sh failed (log: $OUT/prepare.log)"; }
fi
[ -d "$tree/.pytool/Plugin" ] || die "$tree has no .pytool/Plugin"
tree="$(cd "$tree" && pwd)"

# ------------------------------------------------------------ the tools
# Debian packages: the Python dependencies of the two pytool packages, the
# venv module, CMake for uncrustify, git, node and npm for cspell.
py_dist=/usr/lib/python3/dist-packages
DABREL_EXTRA_TOOLS="${DABREL_EXTRA_TOOLS:+$DABREL_EXTRA_TOOLS }git:git cmake:cmake node:nodejs npm:npm
  $py_dist/yaml:python3-yaml $py_dist/git:python3-git $py_dist/pefile.py:python3-pefile
  $py_dist/semantic_version:python3-semantic-version $py_dist/openpyxl:python3-openpyxl
  $py_dist/xlsxwriter:python3-xlsxwriter $py_dist/pyasn1:python3-pyasn1
  $py_dist/pyasn1_modules:python3-pyasn1-modules $py_dist/cryptography:python3-cryptography
  $py_dist/joblib:python3-joblib $py_dist/sqlalchemy:python3-sqlalchemy
  $py_dist/setuptools:python3-setuptools /usr/share/doc/python3-venv:python3-venv" \
  "$REPO/tools/bootstrap.sh" --tools >/dev/null || die "the tools the checks need are missing"

mkdir -p "$CI_CACHE"
exec 9>"$CI_CACHE/.lock"
command -v flock >/dev/null 2>&1 && flock 9

PY=/usr/bin/python3
pyver="$("$PY" -c 'import sys; print("%d.%d" % sys.version_info[:2])')"
VENV="$CI_CACHE/venv-py$pyver"
[ -x "$VENV/bin/python" ] || "$PY" -m venv --system-site-packages "$VENV" >"$CI_CACHE/venv.log" 2>&1 ||
  { rm -rf "$VENV"; die "python3 -m venv failed (log: $CI_CACHE/venv.log)"; }
VPY="$VENV/bin/python"
site="$("$VPY" -c 'import sysconfig; print(sysconfig.get_paths()["purelib"])')"

index_up() { # the Python package index answers (not on every machine)
  "$VPY" -m pip download --no-deps --dest "$CI_CACHE/pip-probe" --timeout 5 --retries 0 \
    "antlr4-python3-runtime==4.13.2" >/dev/null 2>&1
}

# Each tool: name|tarball|sha256 (the sums ../shared/edk2-ci-tools/README.md gives).
PYTOOLS=(
  "edk2-pytool-library|edk2-pytool-library-0.23.15.tar.xz|ecb3e818ceed598db485120e0c66ce0b4499c6afef3592b1de587c33ff152efe"
  "edk2-pytool-extensions|edk2-pytool-extensions-0.29.12.tar.xz|bea4ad5a5af3bb06760ee4934a1a65c866d1c4a10d303656c6fc1b6dc4733f69"
)

from_tarball() { # from_tarball <name> <tarball> <sha256>: pip install without the index
  local name="$1" tarball="$TOOLS_SRC/$2" sha="$3" work="$CI_CACHE/src" dir version
  [ -f "$tarball" ] || die "the index does not answer and $tarball is not there"
  echo "$sha  $tarball" | sha256sum -c --status - || die "checksum mismatch: $tarball"
  mkdir -p "$work"
  dir="$work/${2%.tar.xz}"
  version="${dir##*-}"
  rm -rf "$dir"
  tar xJf "$tarball" -C "$work"
  # The releases version themselves from git (setuptools_scm), which a
  # tarball lacks, and name their licence with a key Debian 12's setuptools
  # (66) refuses: give the version, drop the key.
  sed -i -e 's/^dynamic = \["version"\]/version = "'"$version"'"/' \
    -e '/^license-files *=/d' -e 's/, *"setuptools_scm\[toml\]"//' \
    -e '/^\[tool.setuptools_scm\]/d' \
    -e 's/^packages = \["\(.*\)"\]$/include-package-data = true\n\n[tool.setuptools.packages.find]\ninclude = ["\1", "\1.*"]/' \
    "$dir/pyproject.toml"
  "$VPY" -m pip install --no-index --no-deps --no-build-isolation "$dir" >>"$CI_CACHE/pip.log" 2>&1 ||
    die "pip install of $name from $tarball failed (log: $CI_CACHE/pip.log)"
}

have_pytools() {
  "$VPY" -c 'import importlib.metadata as m, sys
sys.exit(0 if m.version("edk2-pytool-library").startswith("0.23.") and m.version("edk2-pytool-extensions").startswith("0.29.") else 1)' >/dev/null 2>&1
}

antlr_ok() { # the ANTLR runtime ECC's generated parser accepts
  "$VPY" -c 'import antlr4, sys
from antlr4.atn.ATNDeserializer import SERIALIZED_VERSION
sys.exit(0 if SERIALIZED_VERSION >= 4 else 1)' >/dev/null 2>&1
}

if ! have_pytools || ! antlr_ok; then
  : >"$CI_CACHE/pip.log"
  if index_up; then
    say "installing EDK II's CI tools from the Python package index (the versions $tree/pip-requirements.txt asks for)"
    grep -E '^(edk2-pytool-library|edk2-pytool-extensions|antlr4-python3-runtime)' "$tree/pip-requirements.txt" >"$CI_CACHE/requirements.txt"
    "$VPY" -m pip install -r "$CI_CACHE/requirements.txt" >>"$CI_CACHE/pip.log" 2>&1 ||
      die "pip install failed (log: $CI_CACHE/pip.log)"
  else
    say "the Python package index does not answer: installing EDK II's CI tools from $TOOLS_SRC"
    for t in "${PYTOOLS[@]}"; do
      IFS='|' read -r name tarball sha <<<"$t"
      from_tarball "$name" "$tarball" "$sha"
    done
    if ! antlr_ok; then
      # Another Python of the same version on the machine may carry the
      # runtime ECC needs (pure Python): take its package folder.
      for p in $(type -ap python3 "python$pyver" 2>/dev/null | awk '!seen[$0]++'); do
        [ "$p" != "$PY" ] || continue
        src="$("$p" -c 'import sys, os, antlr4, importlib.metadata as m
assert sys.version_info[:2] == tuple(map(int, sys.argv[1].split(".")))
assert m.version("antlr4-python3-runtime").startswith("4.13")
print(os.path.dirname(antlr4.__file__))' "$pyver" 2>/dev/null)" || continue
        say "antlr4-python3-runtime 4.13 taken from $p ($src)"
        rm -rf "$site/antlr4"
        cp -r "$src" "$site/antlr4"
        break
      done
    fi
  fi
fi
have_pytools || die "edk2-pytool-library/extensions are not usable in $VENV (log: $CI_CACHE/pip.log)"
antlr_ok || say "no antlr4-python3-runtime 4.13 (the index does not answer and no Python here has it): EccCheck will fail"

# TianoCore's uncrustify, once.
UNCRUSTIFY="$("$REPO/tools/uncrustify.sh")" || die "TianoCore's uncrustify could not be built (tools/uncrustify.sh)"

# cspell, at the version EDK II's SpellCheck pins.
CSPELL_DIR="$CI_CACHE/cspell-5.20.0"
if [ ! -x "$CSPELL_DIR/node_modules/.bin/cspell" ]; then
  say "installing cspell 5.20.0 from the npm registry"
  mkdir -p "$CSPELL_DIR"
  (cd "$CSPELL_DIR" && npm install --no-audit --no-fund --silent cspell@5.20.0) >"$CI_CACHE/cspell.log" 2>&1 ||
    die "npm install cspell failed (log: $CI_CACHE/cspell.log)"
fi

# ------------------------------------------------------------ the workspace
WS="$OUT/ws"
rm -rf "$WS"
mkdir -p "$WS/.pytool"
# The plugins, without their external-dependency descriptions: those fetch
# tools from package feeds, and the tools above stand in for them.
cp -r "$tree/.pytool/Plugin" "$WS/.pytool/Plugin"
find "$WS/.pytool" -name '*_ext_dep.yaml' -delete
cp "$REPO/tools/edk2-ci/DabrelCiSettings.py" "$WS/.pytool/DabrelCiSettings.py"
g() { git -C "$WS" -c user.name=edk2-ci -c user.email=edk2-ci@localhost -c commit.gpgsign=false "$@"; }
{
  g init -q -b master &&
    g add -A && g commit -q -m "EDK II's CI plugins" &&
    g update-ref refs/remotes/origin/master HEAD
} || die "could not make the scratch workspace $WS"
# The packages as they are in this checkout, committed files and new ones
# alike (not what .gitignore leaves out), with the repository's attributes.
(cd "$REPO" && git ls-files -co --exclude-standard -- .gitattributes "${PACKAGES[@]}") >"$OUT/files.txt"
(cd "$REPO" && while IFS= read -r f; do [ -e "$f" ] && printf '%s\0' "$f"; done <"$OUT/files.txt" |
  xargs -0 cp --parents -t "$WS") || die "could not copy the packages into $WS"
# EDK II's tree stores its sources with CRLF line endings, and its checks
# (the formatter's configuration, ECC's rule 1011) hold every file to that.
# This repository keeps LF: its scripts and host tools read the same
# descriptions and headers line by line. A platform that vendors the
# packages into an EDK II tree converts them as they go in, and so does
# this copy, the same way: every source and description file, CRLF.
find "$WS" -path "$WS/.pytool" -prune -o -path "$WS/.git" -prune -o -type f \
  \( -name '*.c' -o -name '*.h' -o -name '*.cpp' -o -name '*.hpp' -o -name '*.inf' -o -name '*.dec' \
  -o -name '*.dsc' -o -name '*.inc' -o -name '*.fdf' -o -name '*.uni' -o -name '*.nasm' -o -name '*.S' \
  -o -name '*.asl' -o -name '*.vfr' \) -print0 | xargs -0 -r sed -i 's/\r*$/\r/' ||
  die "could not convert the packages' line endings in $WS"
{ g add -A && g commit -q -m "The packages"; } || die "could not commit the packages in $WS"

# ------------------------------------------------------------ the run
export DABREL_CI_EDK2="$tree"
export EDK_TOOLS_PATH="$tree/BaseTools"
UNCRUSTIFY_CI_PATH="$(dirname "$UNCRUSTIFY")"
export UNCRUSTIFY_CI_PATH
export PATH="$VENV/bin:$CSPELL_DIR/node_modules/.bin:$tree/BaseTools/BinWrappers/PosixLike:$PATH"
export PYTHONPATH="$tree/BaseTools/Source/Python${PYTHONPATH:+:$PYTHONPATH}"
# BaseTools' Python runs from the tree, which may be one the user named
# (--tree): keep its byte code out of it.
export PYTHONDONTWRITEBYTECODE=1
toolchain="$(sed -nE 's/^\*_(GCC|GCC5)_\*_\*_FAMILY.*/\1/p' "$tree/BaseTools/Conf/tools_def.template" | head -1)"
ci_build() { # ci_build <log> <stuart_ci_build arguments...>: run, keep its results beside the log
  local log="$1"
  shift
  rm -f "$WS/Build/TestSuites.xml"
  (cd "$WS" && stuart_ci_build -c .pytool/DabrelCiSettings.py -a IA32,X64 \
    TOOL_CHAIN_TAG="${toolchain:-GCC}" EDK_TOOLS_PATH="$EDK_TOOLS_PATH" "$@") >"$log" 2>&1
  if [ -f "$WS/Build/TestSuites.xml" ]; then cp "$WS/Build/TestSuites.xml" "${log%.log}.xml"; else rm -f "${log%.log}.xml"; fi
}
results() { # results <report.xml>: "<PASS|FAIL|SKIPPED> <package> <plugin>[ <message>]" per test case
  "$VPY" - "$1" <<'EOF'
import sys
import xml.etree.ElementTree as ET

for case in ET.parse(sys.argv[1]).getroot().iter("testcase"):
    name = (case.get("classname") or case.get("name")).replace("Edk2CiBuild.Dabrel.", "").replace(".", " ", 1)
    bad = case.find("failure")
    if bad is None:
        bad = case.find("error")
    if case.find("skipped") is not None:
        print(f"SKIPPED {name}")
    elif bad is None:
        print(f"PASS {name}")
    else:
        print(f"FAIL {name} {(bad.get('message') or '').strip()}")
EOF
}

passed=0 failed=0
count() { # count <PASS|FAIL> <text>
  echo "$1: edk2-ci $2"
  if [ "$1" = PASS ]; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
}

say "stuart_ci_build over ${PACKAGES[*]} on $tree (log: $OUT/stuart.log)"
ci_build "$OUT/stuart.log" -p "$(IFS=,; echo "${PACKAGES[*]}")"
[ -f "$OUT/stuart.xml" ] || { tail -30 "$OUT/stuart.log" >&2; die "stuart_ci_build gave no results (log: $OUT/stuart.log)"; }
while read -r verdict rest; do
  case "$verdict" in
    SKIPPED) echo "SKIPPED: edk2-ci $rest (its package's ci.yaml gives it nothing to check; counted neither way)" ;;
    *) count "$verdict" "$rest" ;;
  esac
done < <(results "$OUT/stuart.xml")

# A fuzzing input changed in a commit: git shows ECC and the licence check
# that commit's diff, which they read as UTF-8 text. With the attributes
# that mark the corpora binary, both pass; without them, the same commit
# must stop them, or this test could not see the fault.
# The input is one that git takes for text (no NUL byte), as most of the
# corpora's are, so that its diff is shown as lines.
corpus=""
while IFS= read -r f; do
  if [ "$(tr -d '\000' <"$WS/$f" | wc -c)" -eq "$(wc -c <"$WS/$f")" ]; then
    corpus="$f"
    break
  fi
done < <(git -C "$WS" ls-files 'DabrelTestPkg/Fuzz/*/Corpus/*')
if [ -z "$corpus" ]; then
  count FAIL "corpus-commit (no fuzzing input that git takes for text in DabrelTestPkg)"
else
  g update-ref refs/remotes/origin/master HEAD
  printf '\x86\xff\n' >>"$WS/$corpus"
  g commit -q -a -m "A fuzzing input changed" || die "could not commit the changed corpus file"
  verdicts() { # verdicts <log>: the two plugins' verdicts, one line
    results "${1%.log}.xml" 2>/dev/null | awk '$2 == "DabrelTestPkg" && ($3 == "EccCheck" || $3 == "LicenseCheck") { print $1, $3 }' | sort -k2 | paste -sd' '
  }
  ci_build "$OUT/corpus.log" -p DabrelTestPkg --disable-all ECCCHECK=run LICENSECHECK=run
  with="$(verdicts "$OUT/corpus.log")"
  # Without the attributes: git reads them from the work tree and, when the
  # file is missing there, from the index, so both go for this run.
  mv "$WS/.gitattributes" "$WS/.gitattributes.off"
  g rm -q --cached .gitattributes
  ci_build "$OUT/corpus-no-attributes.log" -p DabrelTestPkg --disable-all ECCCHECK=run LICENSECHECK=run
  without="$(verdicts "$OUT/corpus-no-attributes.log")"
  g reset -q -- .gitattributes
  mv "$WS/.gitattributes.off" "$WS/.gitattributes"
  if [ "$with" != "PASS EccCheck PASS LicenseCheck" ]; then
    count FAIL "corpus-commit (a commit that changes $corpus: ${with:-no result}; log: $OUT/corpus.log)"
  elif [ "$without" = "PASS EccCheck PASS LicenseCheck" ]; then
    count FAIL "corpus-commit (the same commit passed without .gitattributes: the test cannot see the fault)"
  else
    count PASS "corpus-commit (a commit that changes $corpus passes EccCheck and LicenseCheck; without .gitattributes: ${without:-no result})"
  fi
fi

echo "$passed passed, $failed failed"

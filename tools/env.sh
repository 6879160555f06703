# shellcheck shell=bash
# Sourced by the tools: sets up an EDK II build environment for this repo.
# Usage: . tools/env.sh   (runs the bootstrap, which is quick once cached)
#
# Exports, besides what edksetup.sh sets:
#   DABREL_EDK2          the EDK II tree (cached Debian release or the user's)
#   DABREL_EDK2_LABEL    a name for that tree: edk2-2025.02, edk2-2022.11, or
#                        edk2-tree-<hash> for a tree named by the user
#   DABREL_TOOLCHAIN     the toolchain tag: DABREL_TOOLCHAIN when set, else
#                        GCC where the tree's tools_def defines it, else GCC5
#   DABREL_HOST_TOOLCHAIN  the tag host tests and benchmarks build with: the
#                        GCC-family tag above (GCC or GCC5), also when
#                        DABREL_TOOLCHAIN is CLANGDWARF, whose flags are for
#                        firmware images only
#   WORKSPACE            Build/<label><DABREL_WORKSPACE_SUFFIX> in the repo,
#                        unless DABREL_WORKSPACE names one; one per tree, so
#                        trees never share BaseTools' configuration or output
REPO="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
DABREL_EDK2="$("$REPO/tools/bootstrap.sh" | tail -1)"
[ -n "$DABREL_EDK2" ] || return 1 2>/dev/null || exit 1
export DABREL_EDK2
EDK2="$DABREL_EDK2"
if [ -f "$EDK2/.dabrel-release" ]; then
  DABREL_EDK2_LABEL="edk2-$(cat "$EDK2/.dabrel-release")"
else
  DABREL_EDK2_LABEL="edk2-tree-$(printf '%s' "$EDK2" | sha256sum | cut -c1-8)"
  # BaseTools is Python: keep its byte code out of a tree that is not ours.
  export PYTHONDONTWRITEBYTECODE=1
fi
export DABREL_EDK2_LABEL

_dabrel_tools_def="$EDK2/BaseTools/Conf/tools_def.template"
_dabrel_has_tag() { grep -qE "^\*_$1_\*_\*_FAMILY[[:space:]]*=" "$_dabrel_tools_def"; }
if [ -n "${DABREL_TOOLCHAIN:-}" ]; then
  if ! _dabrel_has_tag "$DABREL_TOOLCHAIN"; then
    echo "[env] error: toolchain tag $DABREL_TOOLCHAIN is not defined by $_dabrel_tools_def" >&2
    echo "[env] tags it defines: $(sed -nE 's/^\*_([A-Z0-9]+)_\*_\*_FAMILY.*/\1/p' "$_dabrel_tools_def" | tr '\n' ' ')" >&2
    return 1 2>/dev/null || exit 1
  fi
fi
if _dabrel_has_tag GCC; then
  DABREL_HOST_TOOLCHAIN=GCC
else
  DABREL_HOST_TOOLCHAIN=GCC5
fi
DABREL_TOOLCHAIN="${DABREL_TOOLCHAIN:-$DABREL_HOST_TOOLCHAIN}"
export DABREL_TOOLCHAIN DABREL_HOST_TOOLCHAIN
unset -f _dabrel_has_tag
unset _dabrel_tools_def
# clang and the LLVM tools come from PATH (Debian's clang, lld and llvm).
[ "$DABREL_TOOLCHAIN" != CLANGDWARF ] || export CLANG_BIN="${CLANG_BIN:-}"

export EDK_TOOLS_PATH="$EDK2/BaseTools"
export WORKSPACE="${DABREL_WORKSPACE:-$REPO/Build/$DABREL_EDK2_LABEL${DABREL_WORKSPACE_SUFFIX:-}}"
# BaseTools' configuration belongs to the workspace: without CONF_PATH,
# edksetup.sh would take the first PACKAGES_PATH entry with a Conf folder,
# the EDK II tree itself, and write its copies of the templates there.
export CONF_PATH="$WORKSPACE/Conf"
mkdir -p "$CONF_PATH"
# The repo first; then the user's own PACKAGES_PATH, or the tree alone.
if [ -n "${PACKAGES_PATH:-}" ] && [ -z "${EDK2_PATH:-}" ]; then
  case ":$PACKAGES_PATH:" in
    *":$REPO:"*) ;;
    *) export PACKAGES_PATH="$REPO:$PACKAGES_PATH" ;;
  esac
else
  export PACKAGES_PATH="$REPO:$EDK2"
fi
export PYTHON_COMMAND="${PYTHON_COMMAND:-python3}"
# edksetup.sh reads positional parameters; give it none, and give the
# caller's back afterwards.
_dabrel_args=("$@")
set --
set +u
# shellcheck disable=SC1091
. "$EDK2/edksetup.sh" >/dev/null
set -u
set -- "${_dabrel_args[@]}"
unset _dabrel_args

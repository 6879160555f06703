# Sourced by the tools: sets up an EDK II build environment for this repo.
# Usage: . tools/env.sh   (runs the bootstrap, which is quick once cached)
REPO="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
EDK2="$("$REPO/tools/bootstrap.sh" | tail -1)"
export EDK_TOOLS_PATH="$EDK2/BaseTools"
export WORKSPACE="${DABREL_WORKSPACE:-$REPO/Build/workspace}"
mkdir -p "$WORKSPACE"
export PACKAGES_PATH="$REPO:$EDK2"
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

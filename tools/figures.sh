#!/usr/bin/env bash
# The figures of the documents, drawn from the sources they show:
#   docs/message-flow.svg  a message's and a failed assertion's way through
#                          the debug library's sinks
#                          (tools/check/MessageFlowSvg.cpp, from DebugLib.c,
#                          DabrelPkg.dec and DabrelLegacyIo.h);
#   docs/layout.md         the block after its "<!-- library-graph" line:
#                          the libraries' dependency graph
#                          (tools/check/LibraryGraph.cpp, from the
#                          [LibraryClasses] of every INF under DabrelPkg/).
# tools/checks.sh draws both again and fails when the repository's differ
# (check/message-flow, check/library-graph): run this after changing what
# they show, and commit what it wrote.
#
# Usage: tools/figures.sh
set -euo pipefail

REPO="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$REPO"
[ $# -eq 0 ] || { echo "usage: tools/figures.sh" >&2; exit 2; }

"$REPO/tools/host-tools.sh"
"$REPO/Build/host-tools/MessageFlowSvg" "$REPO" docs/message-flow.svg
mapfile -t infs < <(git ls-files 'DabrelPkg/*.inf')
"$REPO/Build/host-tools/LibraryGraph" --write docs/layout.md "${infs[@]}"
echo "[figures] drew docs/message-flow.svg and the library graph of docs/layout.md"

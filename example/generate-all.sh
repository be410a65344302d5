#!/usr/bin/env bash
# Runs quilvaron-gen once for every line of a manifest (default: objects.manifest next to
# this script), from this script's folder, so the templates and schemas here are used and the
# files land in quilvaron/. Stops at the first run that fails, with its line and status.
#
# Usage: generate-all.sh [MANIFEST]
# The generator is $QUILVARON_GEN when set, else ../build/quilvaron-gen relative to this script.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
gen="${QUILVARON_GEN:-$here/../build/quilvaron-gen}"
manifest="${1:-$here/objects.manifest}"
# Relative paths given by the caller mean the caller's folder, not this one.
[[ "$gen" == /* ]] || gen="$PWD/$gen"
[[ "$manifest" == /* ]] || manifest="$PWD/$manifest"

fail() {
  echo "generate-all.sh: $*" >&2
  exit 1
}
[[ -x "$gen" ]] || fail "no generator at $gen (build it with: cmake -S . -B build && cmake --build build -j2, or set QUILVARON_GEN)"
[[ -r "$manifest" ]] || fail "cannot read manifest $manifest"

cd "$here"
mkdir -p quilvaron
line_no=0
while IFS= read -r line || [[ -n "$line" ]]; do
  line_no=$((line_no + 1))
  [[ "$line" =~ ^[[:space:]]*(#|$) ]] && continue
  # xargs splits the line into words with shell quoting rules, without running anything.
  if ! words="$(printf '%s\n' "$line" | xargs printf '%s\n')"; then
    fail "$manifest:$line_no: cannot split the line into options (a quote left open?)"
  fi
  mapfile -t args <<<"$words"
  status=0
  "$gen" "${args[@]}" </dev/null || status=$?
  if ((status != 0)); then
    fail "$manifest:$line_no: quilvaron-gen failed with exit status $status: $line"
  fi
done <"$manifest"

#!/usr/bin/env bash
# The VS Code extension folder, packaged as its users package it: installs @vscode/vsce into a
# cache folder (never into the repository), installs the extension's dependencies into a copy
# of the folder, checks that the editor version the extension asks for is one the
# language-client library it depends on accepts, and builds the .vsix.
#   tests/editors/vscode_package_test.sh [CACHE_DIR]
# Exit 0 passed, 1 failed, 77 skipped (no node or npm, or the packages cannot be installed).
set -u
here=$(cd "$(dirname "$0")" && pwd)
cache=${1:-${XDG_CACHE_HOME:-$HOME/.cache}/quilvaron-vsce-test}
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  echo "SKIP: node and npm are needed (Debian packages nodejs and npm)"
  exit 77
fi
if [ ! -x "$cache/node_modules/.bin/vsce" ]; then
  mkdir -p "$cache"
  if ! (cd "$cache" && npm install --no-audit --no-fund --silent @vscode/vsce@3 >npm.log 2>&1); then
    echo "SKIP: npm could not install @vscode/vsce:"
    tail -n 5 "$cache/npm.log"
    exit 77
  fi
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$here/../../editors/vscode" "$work/ext"
if ! (cd "$work/ext" && npm install --no-audit --no-fund --silent --omit=dev >"$work/npm.log" 2>&1); then
  echo "SKIP: npm could not install the extension's dependencies:"
  tail -n 5 "$work/npm.log"
  exit 77
fi
# The lowest editor version each asks for ("^1.82.0" -> 1.82.0): the extension's may not be
# lower than the library's.
if ! node -e '
  const low = (r) => r.replace(/^[\^~>=]*/, "").split(".").map(Number);
  const ours = require(process.argv[1] + "/package.json");
  const lib = require(process.argv[1] + "/node_modules/vscode-languageclient/package.json");
  const [a, b] = [low(ours.engines.vscode), low(lib.engines.vscode)];
  const cmp = a[0] - b[0] || a[1] - b[1] || a[2] - b[2];
  if (cmp < 0) { console.log("engines.vscode " + ours.engines.vscode + " is below " + lib.engines.vscode + ", which vscode-languageclient " + lib.version + " needs"); process.exit(1); }
  if (!ours.publisher) { console.log("no publisher"); process.exit(1); }
' "$work/ext"; then
  exit 1
fi
if ! (cd "$work/ext" && "$cache/node_modules/.bin/vsce" package --skip-license --allow-missing-repository -o "$work/ext.vsix" >"$work/vsce.log" 2>&1) ||
  [ ! -s "$work/ext.vsix" ]; then
  echo "vsce could not package the extension:"
  cat "$work/vsce.log"
  exit 1
fi
echo "passed"

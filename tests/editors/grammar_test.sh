#!/usr/bin/env bash
# The TextMate grammar, tokenized as editors tokenize it: installs the npm packages
# vscode-textmate and vscode-oniguruma into a cache folder (never into the repository), then
# runs grammar_test.mjs over the grammar.
#   tests/editors/grammar_test.sh [CACHE_DIR]
# Exit 0 passed, 1 failed, 77 skipped (no node or npm, or the packages cannot be installed).
set -u
here=$(cd "$(dirname "$0")" && pwd)
grammar=$here/../../editors/vscode/syntaxes/quilvaron.tmLanguage.json
cache=${1:-${XDG_CACHE_HOME:-$HOME/.cache}/quilvaron-grammar-test}
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  echo "SKIP: node and npm are needed (Debian packages nodejs and npm)"
  exit 77
fi
if [ ! -f "$cache/node_modules/vscode-textmate/package.json" ] || [ ! -f "$cache/node_modules/vscode-oniguruma/package.json" ]; then
  mkdir -p "$cache"
  if ! (cd "$cache" && npm install --no-audit --no-fund --silent vscode-textmate@9 vscode-oniguruma@2 >npm.log 2>&1); then
    echo "SKIP: npm could not install vscode-textmate and vscode-oniguruma:"
    tail -n 5 "$cache/npm.log"
    exit 77
  fi
fi
exec node "$here/grammar_test.mjs" "$cache" "$grammar"

#!/usr/bin/env bash
# The bundled example's test configuration read by a real HCL parser: installs the npm package
# @cdktf/hcl2json into a cache folder (never into the repository), then runs hcl_test.mjs,
# which generates the example with hostile key-field names and values and reads the
# configuration and the state checks back.
#   tests/example/hcl_test.sh QUILVARON_GEN [CACHE_DIR]
# Exit 0 passed, 1 failed, 77 skipped (no node or npm, or the package cannot be installed).
set -u
here=$(cd "$(dirname "$0")" && pwd)
gen=${1:?usage: hcl_test.sh QUILVARON_GEN [CACHE_DIR]}
cache=${2:-${XDG_CACHE_HOME:-$HOME/.cache}/quilvaron-hcl-test}
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  echo "SKIP: node and npm are needed (Debian packages nodejs and npm)"
  exit 77
fi
if [ ! -f "$cache/node_modules/@cdktf/hcl2json/package.json" ]; then
  mkdir -p "$cache"
  if ! (cd "$cache" && npm install --no-audit --no-fund --silent @cdktf/hcl2json@0.21.0 >npm.log 2>&1); then
    echo "SKIP: npm could not install @cdktf/hcl2json:"
    tail -n 5 "$cache/npm.log"
    exit 77
  fi
fi
exec node "$here/hcl_test.mjs" "$cache" "$gen" "$here/../../example"

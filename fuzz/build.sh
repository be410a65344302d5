#!/bin/sh
# Builds a fuzz target (the parser's by default) with clang's libFuzzer and the address and
# undefined-behaviour sanitizers. Not part of the normal build.
#   fuzz/build.sh [OUTPUT [HARNESS]]   then: OUTPUT -max_total_time=60 [CORPUS_DIR]
# HARNESS is parse_fuzz (the default), render_fuzz or schema_fuzz.
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
harness=${2:-parse_fuzz}
out=${1:-"$root/fuzz/$harness"}
srcs="$root/template/*.cpp $root/json/*.cpp $root/unicode/*.cpp $root/util/*.cpp"
# Rendering and schema decoding also need the generation record and the program's functions.
if [ "$harness" != parse_fuzz ]; then
  srcs="$srcs $root/tools/jsonschema/*.cpp $(ls "$root"/tools/main/*.cpp | grep -v '/main\.cpp$')"
fi
# shellcheck disable=SC2086
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
  -I"$root" -I"$root/include" "$root/fuzz/$harness.cpp" $srcs -o "$out"

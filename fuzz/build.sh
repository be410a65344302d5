#!/bin/sh
# Builds a fuzz target (the parser's by default): the sources are compiled by g++ (the
# engine's headers need the g++ standard library) with address and undefined-behaviour
# sanitizers and trace-pc coverage, whose calls are renamed to the counters of
# coverage_shim.cpp, and linked with clang's libFuzzer runtime. Not part of the normal build.
#   fuzz/build.sh [OUTPUT [HARNESS]]   then: OUTPUT -max_total_time=60 [CORPUS_DIR]
# HARNESS is parse_fuzz (the default) or render_fuzz.
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
harness=${2:-parse_fuzz}
out=${1:-"$root/fuzz/$harness"}
srcs="$root/template/*.cpp $root/unicode/*.cpp $root/util/*.cpp"
# Rendering also needs the generation record and the program's functions.
if [ "$harness" = render_fuzz ]; then
  srcs="$srcs $root/json/*.cpp $root/tools/jsonschema/*.cpp $(ls "$root"/tools/main/*.cpp | grep -v '/main\.cpp$')"
fi
fuzzer=$(ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a | tail -n 1)
san="-fsanitize=address,undefined -fno-sanitize-recover=all"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for f in "$root/fuzz/$harness.cpp" $srcs; do
  g++ -std=c++20 -O1 -g $san -fsanitize-coverage=trace-pc -I"$root" -c "$f" -o "$tmp/$(basename "$f").o"
  objcopy --redefine-sym __sanitizer_cov_trace_pc=fuzz_trace_pc "$tmp/$(basename "$f").o"
done
g++ -std=c++20 -O1 -g $san -c "$root/fuzz/coverage_shim.cpp" -o "$tmp/shim.o"
g++ $san "$tmp"/*.o "$fuzzer" -lpthread -o "$out"

#!/usr/bin/env bash
# Builds the engine and tests/threads with ThreadSanitizer into BUILD_DIR/tsan and runs the
# thread test there; any race report fails it. Exits 77 (skipped) when the compiler cannot
# link -fsanitize=thread.
#
#   tests/tsan/run.sh BUILD_DIR SOURCE_DIR CXX
set -euo pipefail
build=$1/tsan
source=$2
cxx=$3

if ! echo 'int main() { return 0; }' | "$cxx" -x c++ -fsanitize=thread -o /dev/null - >/dev/null 2>&1; then
  echo "skipped: $cxx cannot link -fsanitize=thread"
  exit 77
fi

mkdir -p "$build"
cmake -S "$source/tests/tsan" -B "$build" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE= \
  -DCMAKE_CXX_FLAGS="-O1 -g" >"$build/run.log" 2>&1 || { cat "$build/run.log"; exit 1; }
cmake --build "$build" -j2 >>"$build/run.log" 2>&1 || { cat "$build/run.log"; exit 1; }

export TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1"
# ThreadSanitizer needs its own memory layout; on kernels with a high ASLR entropy it stops
# with "unexpected memory mapping", and runs without address randomisation.
if out=$("$build/threads_tsan" 2>&1); then
  echo "$out"
  exit 0
fi
if grep -q "unexpected memory mapping" <<<"$out" && command -v setarch >/dev/null; then
  exec setarch "$(uname -m)" -R "$build/threads_tsan"
fi
echo "$out"
exit 1

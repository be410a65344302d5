#!/bin/sh
# Instructions per rendering beside a hand-written std::string build of the same output, for
# each row of bench/render_cost.cpp's Count benchmarks, counted by callgrind (a count does not
# move with the machine's load, unlike a time).
#
#   bench/render_instructions.sh [BUILD_DIR] [ROW...]
#
# BUILD_DIR (default ./build) must be configured with -DQUILVARON_BENCH=ON. Rows default to
# all of them. Prints: row, instructions per rendering, per hand build, and their ratio.
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
[ $# -gt 0 ] && shift
bench=$build/bench_render_cost
[ -x "$bench" ] || { echo "no $bench (configure with -DQUILVARON_BENCH=ON)" >&2; exit 2; }
rows=${*:-fields len range-texts range-map if-else printf template common50 record200 json200 range200}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Instructions inside countedRuns, per run.
count() {
  valgrind --tool=callgrind --toggle-collect='*countedRuns*' --callgrind-out-file="$work/out" \
    "$bench" --benchmark_filter="^Count/$1/$2/" >/dev/null 2>&1
  awk '/^(summary|totals):/ { print int($2 / 100); exit }' "$work/out"
}

printf '%-12s %12s %12s %7s\n' row template hand ratio
for row in $rows; do
  t=$(count "$row" template)
  h=$(count "$row" hand)
  awk -v r="$row" -v t="$t" -v h="$h" 'BEGIN { printf "%-12s %12d %12d %6.2fx\n", r, t, h, t / h }'
done

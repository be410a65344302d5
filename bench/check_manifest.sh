#!/bin/sh
# The cost of checking every object type of a manifest beside generating them.
#
#   bench/check_manifest.sh [BUILD_DIR] [ROUNDS]
#
# Copies the bundled example into a temporary folder and, in paired rounds (ROUNDS, default
# 11), times:
#   - quilvaron-check -manifest objects.manifest (the bundled three object types) against one
#     quilvaron-gen run of its first line: the ratio should stay at or below 2;
#   - quilvaron-check over a manifest of 1,000 object types (the bundled lines repeated)
#     against 1,000 quilvaron-gen runs of the same lines, one process each as generate-all.sh
#     starts them: the check's own time should stay under a second on one core.
# Times are processor time (user and system) of the programs, which a busy machine does not
# inflate as it does the wall clock; every figure printed is the median over the rounds (of
# the per-round ratio for ratios). The programs run pinned to one core when
# taskset is there.
#
# Needs: a release build (BUILD_DIR, default ./build) of quilvaron-gen and quilvaron-check,
# python3 for the clock and the medians.
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
rounds=${2:-11}
gen=$build/quilvaron-gen
check=$build/quilvaron-check
for p in "$gen" "$check"; do
  [ -x "$p" ] || { echo "no $p (build it first)" >&2; exit 2; }
done
pin=""
command -v taskset >/dev/null 2>&1 && pin="taskset -c 0"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$here/example/schemas" "$here/example/"*.tmpl "$here/example/objects.manifest" "$work/"
cd "$work"
grep -v '^#' objects.manifest | grep -v '^$' > lines
python3 - <<'PY'
lines = open("lines").read().splitlines()
with open("big.manifest", "w") as f:
    for i in range(1000):
        f.write(lines[i % len(lines)] + "\n")
PY
first=$(head -n 1 lines)
mkdir -p quilvaron

python3 - "$rounds" "$gen" "$check" "$pin" "$first" <<'PY'
import resource, shlex, statistics, subprocess, sys, time

rounds, gen, check, pin, first = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4].split(), sys.argv[5]
big = [shlex.split(l) for l in open("big.manifest").read().splitlines()]

# The processor time (user and system) the runs took: on a shared machine the wall clock
# also counts the time spent waiting for a core.
def cpu():
    u = resource.getrusage(resource.RUSAGE_CHILDREN)
    return u.ru_utime + u.ru_stime

def timed(argv_list):
    start = cpu()
    for argv in argv_list:
        r = subprocess.run(pin + argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if r.returncode not in (0, 1):
            sys.exit(f"{argv[0]} ended with status {r.returncode}")
    return cpu() - start

small_ratio, small_check, small_gen = [], [], []
big_ratio, big_check, big_gen = [], [], []
for _ in range(rounds):
    c = timed([[check, "-manifest", "objects.manifest"]])
    g = timed([[gen] + shlex.split(first)])
    small_ratio.append(c / g); small_check.append(c); small_gen.append(g)
    c = timed([[check, "-manifest", "big.manifest"]])
    g = timed([[gen] + words for words in big])
    big_ratio.append(c / g); big_check.append(c); big_gen.append(g)

m = statistics.median
print(f"processor time, bundled manifest (3 object types): check {m(small_check)*1e3:.2f} ms, one quilvaron-gen run "
      f"{m(small_gen)*1e3:.2f} ms, ratio {m(small_ratio):.2f} (limit 2)")
print(f"processor time, 1,000 object types: check {m(big_check)*1e3:.0f} ms (limit 1000), 1,000 quilvaron-gen runs "
      f"{m(big_gen)*1e3:.0f} ms, ratio {m(big_ratio):.3f}")
PY

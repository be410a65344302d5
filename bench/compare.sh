#!/bin/sh
# Whole-process speed of quilvaron-gen beside simple baselines on this machine.
#
#   bench/compare.sh [BUILD_DIR] [ROUNDS]
#
# Generates the workloads' inputs into a temporary folder, builds two DOM parses of a file as
# the parsing baselines (RapidJSON, and simdjson as the figure to approach), and runs the
# program and each baseline in turn (paired runs, ROUNDS rounds, default 7; 25 for the short
# runs). Every figure printed is the median of the per-round ratios, so a busy machine slows
# both sides of a pair alike. Large schemas come in several shapes of about 94 MB each, each
# reported, and the worst of them.
#
# Needs: a release build of quilvaron-gen (BUILD_DIR, default ./build), a C++ compiler,
# python3, and the Debian packages rapidjson-dev and libsimdjson-dev (installed when missing
# and when run as root); cat and true come with coreutils. hyperfine is not needed.
# Set BEFORE=/path/to/an/older/quilvaron-gen to add its paired ratios ("before" columns).
# Set SHAPES=words,nested (names from the lists below) to measure only those shapes; the
# quilvaron-render data shapes are named data-records, data-text, data-numbers, data-keyed.
#
# PARTS chooses what runs (default process,render): "process" is the whole-process workloads
# above, "render" the cost of one rendering inside a program (bench/render_cost.cpp: a
# 200-line template over small data against a hand-written std::string build of the same
# output, on the main thread and on another, in several data shapes; `{{.name}}` per call;
# one runOnEngineStack call). The render part needs BUILD_DIR configured with
# -DQUILVARON_BENCH=ON; without it the default run leaves the part out with a note. Set
# BEFORE_BENCH=/path/to/an/older/bench_render_cost to add its figures.
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
rounds=${2:-7}
parts=",${PARTS:-process,render},"
gen=$build/quilvaron-gen
renderbench=$build/bench_render_cost

case $parts in *,render,*) want_render=1 ;; *) want_render=0 ;; esac
if [ $want_render = 1 ] && [ ! -x "$renderbench" ]; then
  if [ "${PARTS:-}" ]; then
    echo "no $renderbench (configure the build with -DQUILVARON_BENCH=ON)" >&2; exit 2
  fi
  echo "note: no $renderbench (configure with -DQUILVARON_BENCH=ON): the render part is left out" >&2
  want_render=0
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The render part: the bench pairs its rounds itself (each figure is a median of 41 rounds);
# it runs five times, the older build's bench in turn with it, and each figure printed is the
# median of the five.
render_part() {
  for i in 1 2 3 4 5; do
    "$renderbench" --benchmark_format=json --benchmark_out="$work/render-$i.json" >/dev/null
    if [ "${BEFORE_BENCH:-}" ]; then
      "$BEFORE_BENCH" --benchmark_format=json --benchmark_out="$work/render-before-$i.json" >/dev/null
    fi
  done
  python3 - "$work" "${BEFORE_BENCH:+before}" <<'PYEOF'
import json, os, statistics, sys

def load(prefix):
    runs = []
    for i in range(1, 6):
        with open(os.path.join(sys.argv[1], "%s-%d.json" % (prefix, i))) as f:
            runs.append({b["name"].replace("/iterations:1", ""): b for b in json.load(f)["benchmarks"]})
    return {name: {k: statistics.median(r[name][k] for r in runs) for k in ("ratio", "template_us", "hand_us", "us")
                   if k in runs[0][name]} for name in runs[0]}

now = load("render")
before = load("render-before") if len(sys.argv) > 2 and sys.argv[2] else None
SHAPES = [("record", "record fields"), ("json", "JSON map keys"), ("range", "ranges over a list"),
          ("printf", "printf")]
rows, worst = [], 0
def cell(b, name):
    if name.startswith("Render200"):
        return "%.2fx (%.1f us vs %.1f us)" % (b[name]["ratio"], b[name]["template_us"], b[name]["hand_us"])
    return "%.2f us" % b[name]["us"]
for key, label in SHAPES:
    for where, wlabel in (("main", "main thread"), ("thread", "another thread")):
        name = "Render200/%s/%s" % (key, where)
        worst = max(worst, now[name]["ratio"])
        rows.append(("200-line template, %s, %s" % (label, wlabel), "<= 4x a hand-written build", name))
rows.append(("`{{.name}}`, one execute, main thread", "no system call per call", "RenderName/main"))
rows.append(("`{{.name}}`, one execute, another thread", "as on the main thread", "RenderName/thread"))
rows.append(("one runOnEngineStack call (trivial work)", "reuses its thread", "EngineStackCall"))
print("Render cost (%d cores; load %.2f %.2f %.2f); worst 200-line ratio %.2fx"
      % ((os.cpu_count(),) + os.getloadavg() + (worst,)))
print("| Workload | Target | Measured | %s" % ("Before |" if before else ""))
print("|---|---|---|%s" % ("---|" if before else ""))
for label, target, name in rows:
    print("| %s | %s | %s | %s" % (label, target, cell(now, name),
                                   (cell(before, name) + " |") if before else ""))
PYEOF
}

case $parts in *,process,*) ;; *)
  [ $want_render = 1 ] && render_part
  exit 0 ;;
esac

[ -x "$gen" ] || { echo "no program at $gen (build it first)" >&2; exit 2; }

need() {  # need HEADER PACKAGE
  [ -f "$1" ] && return 0
  if [ "$(id -u)" = 0 ]; then
    apt-get install -y "$2" >/dev/null 2>&1 || { apt-get update >/dev/null && apt-get install -y "$2" >/dev/null; }
  else
    echo "install the Debian package $2 first" >&2; exit 2
  fi
}
need /usr/include/rapidjson/document.h rapidjson-dev
need /usr/include/simdjson.h libsimdjson-dev

# The parsing baseline: read the file whole, build the DOM, fail on a syntax error.
cat >"$work/rj.cpp" <<'EOF'
#include <cstdio>
#include <string>
#include "rapidjson/document.h"
int main(int argc, char** argv) {
  if (argc < 2) return 2;
  FILE* f = std::fopen(argv[1], "rb");
  if (!f) return 2;
  std::string text;
  char buf[1 << 16];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  std::fclose(f);
  rapidjson::Document d;
  d.Parse(text.data(), text.size());
  return d.HasParseError() ? 1 : 0;
}
EOF
${CXX:-c++} -O2 -DNDEBUG -o "$work/rj" "$work/rj.cpp"

# The file system's floor for the bundled example: a static program that only truncates and
# writes the files named on its command line (each argument NAME=SIZE), as the generator
# writes its outputs, and does nothing else.
cat >"$work/floor.c" <<'EOF'
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
int main(int argc, char** argv) {
  static char bytes[1 << 16];
  memset(bytes, 'x', sizeof bytes);
  for (int i = 1; i < argc; ++i) {
    char* size = strchr(argv[i], '=');
    if (!size) return 2;
    *size++ = 0;
    size_t n = strtoul(size, NULL, 10);
    int fd = open(argv[i], O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd < 0) return 1;
    while (n > 0) {
      ssize_t w = write(fd, bytes, n < sizeof bytes ? n : sizeof bytes);
      if (w <= 0) return 1;
      n -= (size_t)w;
    }
    if (close(fd) != 0) return 1;
  }
  return 0;
}
EOF
${CC:-cc} -O2 -static -o "$work/floor" "$work/floor.c" 2>/dev/null || ${CC:-cc} -O2 -o "$work/floor" "$work/floor.c"

# The baseline to approach: a simdjson DOM parse (it reads the file itself).
cat >"$work/sj.cpp" <<'EOF'
#include "simdjson.h"
int main(int argc, char** argv) {
  if (argc < 2) return 2;
  simdjson::dom::parser parser;
  simdjson::dom::element doc;
  return parser.load(argv[1]).get(doc) ? 1 : 0;
}
EOF
${CXX:-c++} -O2 -DNDEBUG -o "$work/sj" "$work/sj.cpp" -lsimdjson

${CC:-cc} -O2 -o "$work/peak" "$here/bench/peak_rss.c"

python3 - "$here" "$gen" "$work" "$rounds" "${BEFORE:-}" "${SHAPES:-}" <<'EOF'
import os, random, shutil, statistics, subprocess, sys, time

here, gen, work, rounds, before = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), sys.argv[5]
only = [s for s in sys.argv[6].split(",") if s]

def folder(name, templates):
    d = os.path.join(work, name)
    os.makedirs(os.path.join(d, "quilvaron"))
    for file, text in zip(("resource.tmpl", "provider.tmpl", "resource_test.tmpl"), templates):
        with open(os.path.join(d, file), "w") as f:
            f.write(text)
    return d

trivial = ["{{.TfName}}\n", "{{.Package}}\n", "{{.TfTitle}}\n"]

FILLER = ("Set by the server when the object is created; read it back after every change to see "
          "the value the server settled on, which may differ from the one sent. ") * 4

def big_schema(path, count, pad):
    # Mixed properties in shuffled order: read-only marks, arrays, nested objects, enums,
    # descriptions and titles, as large generated API schemas have them.
    rnd = random.Random(7)
    order = list(range(count))
    rnd.shuffle(order)
    parts = []
    for i, n in enumerate(order):
        name = "prop_%07d" % n
        desc = ("Attribute %d. " % n + FILLER[:pad]) if pad >= 0 else ""
        k = i % 6
        if k == 0:
            body = '{"type": "string", "readonly": true, "description": "%s"}' % desc
        elif k == 1:
            body = '{"type": "array", "items": {"type": "string"}, "description": "%s"}' % desc
        elif k == 2:
            body = '{"type": "object", "properties": {"first": {"type": "string"}, "second": {"type": "integer", "readonly": false}}}'
        elif k == 3:
            body = '{"type": "string", "enum": ["enabled", "disabled", "auto"], "title": "Mode %d"}' % n
        elif k == 4:
            body = '{"type": "integer", "description": "%s", "readonly": false}' % desc
        else:
            body = '{"type": "boolean", "title": "Flag %d", "description": "%s"}' % (n, desc)
        parts.append('"%s": %s' % (name, body))
    with open(path, "w") as f:
        f.write('{"$schema": "http://json-schema.org/draft-04/schema#", "id": "big", "type": "object", "properties": {\n')
        f.write(",\n".join(parts))
        f.write("\n}}\n")

def run(cmd, cwd):
    # Wall time of one whole process; its output is thrown away.
    t = time.perf_counter()
    subprocess.run(cmd, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - t

def peak(cmd, cwd):
    out = subprocess.run([os.path.join(work, "peak")] + cmd, cwd=cwd, capture_output=True, text=True).stdout
    return int(out) * 1024

def paired(cmds, cwd, n):
    # Each round runs every command once, in turn; the first round only warms the caches.
    # Peak memory is taken once per command, after the timed rounds.
    times = [[] for _ in cmds]
    for r in range(n + 1):
        for i, c in enumerate(cmds):
            t = run(c, cwd)
            if r:
                times[i].append(t)
    return times, [peak(c, cwd) for c in cmds]

def ratio(a, b):
    return statistics.median(x / y for x, y in zip(a, b))

load_start = os.getloadavg()
rows = []
def row(name, target, measured, note=""):
    rows.append((name, target, measured, note))

MB = 1024 * 1024
g = [gen]

# 1. Large schemas of about 94 MB in several shapes, trivial templates: against both parses,
# and the peak memory against the file's size.
WORDS = ("uplink vlan port route gateway address policy tunnel profile member zone filter rule "
         "server client cache queue limit timer counter session domain prefix metric weight "
         "backup primary secondary ingress egress virtual local remote static dynamic default "
         "health monitor group pool node service certificate key cipher protocol region").split()
TYPES = ("string", "integer", "number", "boolean")

def sentence(rnd, low, high):
    n = rnd.randint(low, high)
    s = " ".join(rnd.choice(WORDS) for _ in range(n // 6 + 1))
    return (s[0].upper() + s[1:])[:n]

def word_name(rnd, camel=False):
    a, b = rnd.choice(WORDS), rnd.choice(WORDS)
    if camel:
        return "%s%s%s" % (a, b.capitalize(), rnd.randint(0, 99999))
    return "%s_%s_%06d" % (a, b, rnd.randint(0, 999999))

def body_mixed(rnd, i, desc):
    # A fifth nested objects, arrays or enums; the rest plain values, some read-only.
    k = i % 10
    if k == 0:
        return ('{"type": "object", "description": "%s", "properties": {"%s": {"type": "string"}, '
                '"%s": {"type": "integer", "readonly": true}}}' % (desc, word_name(rnd), word_name(rnd)))
    if k == 1:
        return '{"type": "array", "items": {"type": "%s"}, "description": "%s"}' % (rnd.choice(TYPES), desc)
    if k == 2:
        return '{"type": "string", "enum": ["enabled", "disabled", "auto"], "title": "%s"}' % desc[:20]
    ro = ', "readonly": true' if k == 3 else ""
    return '{"type": "%s", "description": "%s"%s}' % (TYPES[i % 4], desc, ro)

def write_schema(path, target, entry, definitions=None):
    # Writes properties made by entry(i) until the file reaches about target bytes; the
    # definitions, when given, come first and take their share of the bytes.
    with open(path, "w") as f:
        f.write('{"$schema": "http://json-schema.org/draft-04/schema#", "id": "big", "type": "object",\n')
        size = 0
        if definitions:
            share, make = definitions
            f.write(' "definitions": {\n')
            i = 0
            while size < target * share:
                part = (",\n" if i else "") + make(i)
                f.write(part)
                size += len(part)
                i += 1
            f.write("},\n")
        f.write(' "properties": {\n')
        i = 0
        while size < target:
            part = (",\n" if i else "") + entry(i)
            f.write(part)
            size += len(part)
            i += 1
        f.write("\n}}\n")
    return i

def shape_prefix(path, target):
    # Every name shares a long prefix, numbers shuffled, long descriptions.
    rnd = random.Random(7)
    order = list(range(1000000))
    rnd.shuffle(order)
    return write_schema(path, target, lambda i: '"resource_attribute_property_%07d": %s' % (
        order[i], body_mixed(rnd, i, "Attribute %d. %s" % (order[i], FILLER[:80]))))

def shape_words(path, target):
    # Two words and a number in random order, descriptions of 40 to 120 characters, and a
    # definitions section.
    rnd = random.Random(11)
    defs = (0.1, lambda i: '"%s": {"type": "object", "description": "%s", "properties": {"%s": {"type": "string"}}}' % (
        word_name(rnd), sentence(rnd, 40, 120), word_name(rnd)))
    return write_schema(path, target, lambda i: '"%s": %s' % (
        word_name(rnd), body_mixed(rnd, i, sentence(rnd, 40, 120))), defs)

def shape_camel(path, target):
    # Names in camel case with upper-case letters, so lower-casing changes them and some
    # collide (uplinkVlan7 and uplinkvlan7).
    rnd = random.Random(13)
    def entry(i):
        name = word_name(rnd, camel=True)
        if i % 50 == 0: name = name.lower()
        return '"%s": %s' % (name, body_mixed(rnd, i, sentence(rnd, 40, 120)))
    return write_schema(path, target, entry)

def shape_structure(path, target):
    # Short descriptions: the file is mostly structure.
    rnd = random.Random(17)
    return write_schema(path, target, lambda i: '"%s": {"type": "%s", "title": "%s", "description": "%s"}' % (
        word_name(rnd), TYPES[i % 4], rnd.choice(WORDS), sentence(rnd, 5, 15)))

def shape_nested(path, target):
    # Most properties are objects with properties of their own, three levels deep.
    rnd = random.Random(19)
    def obj(depth):
        if depth == 0:
            return '{"type": "%s", "description": "%s"}' % (rnd.choice(TYPES), sentence(rnd, 10, 30))
        inner = ", ".join('"%s": %s' % (word_name(rnd), obj(depth - 1)) for _ in range(2))
        return '{"type": "object", "properties": {%s}}' % inner
    return write_schema(path, target, lambda i: '"%s": %s' % (
        word_name(rnd), obj(3) if i % 5 else '{"type": "integer"}'))

def shape_definitions(path, target):
    # Two thirds of the bytes are a definitions section; the properties refer to it.
    rnd = random.Random(23)
    defs = (0.66, lambda i: '"def_%s": {"type": "object", "description": "%s", "properties": {"%s": {"type": "string"}, "%s": {"$ref": "#/definitions/x"}}}' % (
        word_name(rnd), sentence(rnd, 40, 120), word_name(rnd), word_name(rnd)))
    return write_schema(path, target, lambda i: '"%s": {"$ref": "#/definitions/def_%d", "type": "%s", "description": "%s"}' % (
        word_name(rnd), i, TYPES[i % 4], sentence(rnd, 20, 60)), defs)

def shape_readonly(path, target):
    # Nine properties in ten are read-only: most add nothing to the field table.
    rnd = random.Random(29)
    return write_schema(path, target, lambda i: '"%s": {"type": "%s", "readonly": %s, "description": "%s"}' % (
        word_name(rnd), TYPES[i % 4], "false" if i % 10 == 0 else "true", sentence(rnd, 40, 120)))

SHAPES = [
    ("prefix", "names sharing a long prefix", shape_prefix),
    ("words", "names of words and numbers, definitions", shape_words),
    ("camel", "camel-case names, some colliding", shape_camel),
    ("structure", "short descriptions, mostly structure", shape_structure),
    ("nested", "nested objects three deep", shape_nested),
    ("definitions", "a large definitions section", shape_definitions),
    ("readonly", "properties mostly read-only", shape_readonly),
]

d1 = folder("big", trivial)
big = os.path.join(d1, "big.json")
worst = {}
def worse(key, value, name):
    if key not in worst or value > worst[key][0]: worst[key] = (value, name)
for name, label, make in SHAPES:
    if only and name not in only: continue
    count = make(big, 94 * 1000 * 1000)
    size = os.path.getsize(big)
    cmds = [g + ["-i", "big.json"], [os.path.join(work, "rj"), "big.json"], [os.path.join(work, "sj"), "big.json"]]
    if before: cmds.append([before, "-i", "big.json"])
    t, m = paired(cmds, d1, rounds)
    rj, sj, mem = ratio(t[0], t[1]), ratio(t[0], t[2]), m[0] / size
    worse("rj", rj, name); worse("sj", sj, name); worse("mem", mem, name)
    row("%s: %.0f MB, %d properties, %s" % (name, size / 1e6, count, label), "<= 0.8x RapidJSON parse",
        "%.2fx RapidJSON, %.2fx simdjson (%.3f s; %.3f s, %.3f s)" % (rj, sj, statistics.median(t[0]),
            statistics.median(t[1]), statistics.median(t[2])),
        ("before: %.2fx RapidJSON, %.2fx simdjson" % (ratio(t[3], t[1]), ratio(t[3], t[2]))) if before else "")
    row("  peak memory", "<= 1.5x the file", "%.2fx the file (%.0f MB)" % (mem, m[0] / MB),
        ("before: %.2fx (%.0f MB)" % (m[3] / size, m[3] / MB)) if before else "")
    os.remove(big)
if worst:
    row("worst shape", "<= 0.8x RapidJSON, <= 1.5x the file",
        "%.2fx RapidJSON (%s), %.2fx simdjson (%s), %.2fx the file (%s)" % (
            worst["rj"][0], worst["rj"][1], worst["sj"][0], worst["sj"][1], worst["mem"][0], worst["mem"][1]))

# 2. A 9.4 MB schema of 100000 properties, a range over .Fields with four actions per entry.
ranged = "{{range $k, $v := .Fields}}{{$k}} {{$v}} {{lower $k}} {{title $v}}\n{{end}}"
d2 = folder("fields", [ranged, trivial[1], trivial[2]])
d2r = folder("fields_read", trivial)
mid = os.path.join(d2, "mid.json")
big_schema(mid, 100000, -1)
shutil.copy(mid, os.path.join(d2r, "mid.json"))
cmds = [g + ["-i", "mid.json"], [os.path.join(work, "rj"), "mid.json"]]
if before: cmds.append([before, "-i", "mid.json"])
t, _ = paired(cmds, d2r, rounds)
row("%.1f MB schema, 100000 properties: reading" % (os.path.getsize(mid) / 1e6), "<= 1.0x RapidJSON parse",
    "%.2fx RapidJSON parse" % ratio(t[0], t[1]), ("before: %.2fx" % ratio(t[2], t[1])) if before else "")
cmds = [g + ["-i", "mid.json"]] + ([[before, "-i", "mid.json"]] if before else [])
t, _ = paired(cmds, d2, rounds)
row("  whole run, range over .Fields (4 actions each)", "<= 0.4x before",
    ("%.2fx before (%.3f s vs %.3f s)" % (ratio(t[0], t[1]), statistics.median(t[0]), statistics.median(t[1])))
    if before else "%.3f s (set BEFORE= for the ratio)" % statistics.median(t[0]))

# 3. A 50 MB template of plain text with eight actions, against cat copying it to a file.
chunk = "".join("plain generated text line %d of the large template, nothing to evaluate here\n" % i for i in range(100))
actions = ["{{.TfName}}", "{{.Package}}", "{{.TfTitle}}", "{{.KwID}}", "{{.TfID}}", "{{.StructName}}",
           "{{len .Fields}}", "{{printf \"%s-%d\" .TfName 8}}"]
reps = 50 * 1000 * 1000 // len(chunk) // 8
text = "".join(chunk * reps + a for a in actions)
d3 = folder("text", [text, trivial[1], trivial[2]])
with open(os.path.join(d3, "s.json"), "w") as f:
    f.write('{"id": "big", "properties": {"a": {"type": "string"}}}')
cmds = [g + ["-i", "s.json"], ["sh", "-c", "exec cat resource.tmpl > quilvaron/copy"]]
if before: cmds.append([before, "-i", "s.json"])
t, _ = paired(cmds, d3, rounds)
row("%.0f MB template, 8 actions" % (len(text) / 1e6), "<= 2x cat",
    "%.2fx cat" % ratio(t[0], t[1]), ("before: %.2fx" % ratio(t[2], t[1])) if before else "")

# 4. The bundled example, against true. Short runs: more rounds.
d4 = os.path.join(work, "example")
shutil.copytree(os.path.join(here, "example"), d4)
args = ["-i", "schemas/net/widget.json", "-d", "widgetname", "-b", "schemas/net/gateway_widget_binding.json",
        "-n", "gateway", "-k", '{"widgetname": "w1", "port": 8080, "enabled": true}',
        "-K", '{"gatewayname": "gw1", "mtu": 1500}']
# The floor writes files of the outputs' sizes in a folder of its own, back to back like the
# generator; a run of the generator first gives the sizes.
subprocess.run(g + args, cwd=d4, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
outputs = sorted(os.listdir(os.path.join(d4, "quilvaron")))
d4f = os.path.join(work, "floor-run")
os.makedirs(os.path.join(d4f, "quilvaron"))
floor = [os.path.join(work, "floor")] + ["%s=%d" % (os.path.join(d4f, "quilvaron", o),
                                                    os.path.getsize(os.path.join(d4, "quilvaron", o)))
                                         for o in outputs]
# The floor runs in the same rounds as the generator, so their ratio is paired too.
cmds = [g + args, ["true"], floor]
if before: cmds.append([before] + args)
t, _ = paired(cmds, d4, max(rounds, 25))
row("the bundled example, binding schema, -k and -K", "<= 1.3x true", "%.2fx true" % ratio(t[0], t[1]),
    ("before: %.2fx" % ratio(t[3], t[1])) if before else "")
row("  floor: only truncating and writing files of the outputs' sizes", "(none)", "%.2fx true" % ratio(t[2], t[1]),
    "")
row("  the bundled example against the floor", "<= 1.15x floor", "%.2fx floor" % ratio(t[0], t[2]),
    ("before: %.2fx" % ratio(t[3], t[2])) if before else "")

# 5. A template calling itself to the depth limit (the run fails there, as it should).
deep = '{{define "r"}}x{{template "r" .}}{{end}}{{template "r" .}}'
d5 = folder("deep", [deep, trivial[1], trivial[2]])
shutil.copy(os.path.join(d3, "s.json"), d5)
cmds = [g + ["-i", "s.json"]] + ([[before, "-i", "s.json"]] if before else [])
t, m = paired(cmds, d5, rounds)
row("template calling itself 100000 deep", "no worse than before",
    "%.3f s, %.0f MB" % (statistics.median(t[0]), m[0] / MB),
    ("before: %.3f s, %.0f MB (%.2fx)" % (statistics.median(t[1]), m[1] / MB, ratio(t[0], t[1]))) if before else "")

# 6. quilvaron-render reading JSON data of about 100 MB in several shapes (a template that
# only tests the data), against the RapidJSON parse, and its peak memory against the
# file's size. BEFORE_RENDER=path/to/an/older/quilvaron-render adds that program's ratios.
render = os.path.join(os.path.dirname(gen), "quilvaron-render")
before_render = os.environ.get("BEFORE_RENDER", "")
DATA_WORDS = WORDS

def data_records(path, target, rnd):
    # API records: numbers, texts, a flag, a short list and a nested object each.
    return write_list(path, target, "[", "]", lambda i: '{"id": %d, "name": "widget-%d", "enabled": %s, "score": %.2f, '
        '"tags": ["%s", "%s"], "owner": {"name": "%s", "email": "user%d@example.com"}}' % (
        i, i, "true" if i % 3 else "false", rnd.random() * 100, rnd.choice(DATA_WORDS), rnd.choice(DATA_WORDS),
        sentence(rnd, 5, 15), i))

def data_text(path, target, rnd):
    # Mostly long texts.
    return write_list(path, target, "[", "]", lambda i: '{"title": "%s", "body": "%s"}' % (
        sentence(rnd, 10, 40), sentence(rnd, 200, 600)))

def data_numbers(path, target, rnd):
    # Rows of ten numbers.
    return write_list(path, target, "[", "]", lambda i: "[" + ", ".join(
        "%.6g" % (rnd.random() * 1000) for _ in range(10)) + "]")

def data_keyed(path, target, rnd):
    # One large object keyed by name, small objects as values.
    return write_list(path, target, "{", "}", lambda i: '"item_%08d": {"kind": "%s", "size": %d, "ok": %s}' % (
        i, rnd.choice(DATA_WORDS), rnd.randint(0, 10 ** 6), "true" if i % 2 else "false"))

def write_list(path, target, first, last, item):
    with open(path, "w") as f:
        f.write(first)
        size = i = 0
        while size < target:
            part = (",\n" if i else "\n") + item(i)
            f.write(part)
            size += len(part)
            i += 1
        f.write("\n" + last + "\n")
    return i

DATA_SHAPES = [
    ("data-records", "API records", data_records),
    ("data-text", "long texts", data_text),
    ("data-numbers", "rows of numbers", data_numbers),
    ("data-keyed", "one object keyed by name", data_keyed),
]
d6 = os.path.join(work, "data")
os.makedirs(d6)
with open(os.path.join(d6, "t.tmpl"), "w") as f:
    f.write("{{with .}}{{end}}")  # prints nothing: the peak measurement reads standard output
data = os.path.join(d6, "data.json")
for name, label, make in DATA_SHAPES:
    if only and name not in only: continue
    count = make(data, 100 * 1000 * 1000, random.Random(31))
    size = os.path.getsize(data)
    cmds = [[render, "-data", "data.json", "t.tmpl"], [os.path.join(work, "rj"), "data.json"]]
    if before_render: cmds.append([before_render, "-data", "data.json", "t.tmpl"])
    t, m = paired(cmds, d6, rounds)
    rj, mem = ratio(t[0], t[1]), m[0] / size
    worse("data-rj", rj, name); worse("data-mem", mem, name)
    row("%s: %.0f MB, %d items, %s" % (name, size / 1e6, count, label), "<= 1.0x RapidJSON parse",
        "%.2fx RapidJSON (%.3f s; %.3f s)" % (rj, statistics.median(t[0]), statistics.median(t[1])),
        ("before: %.2fx RapidJSON" % ratio(t[2], t[1])) if before_render else "")
    row("  peak memory", "<= 3x the file", "%.2fx the file (%.0f MB; RapidJSON %.2fx)" % (mem, m[0] / MB, m[1] / size),
        ("before: %.2fx (%.0f MB)" % (m[2] / size, m[2] / MB)) if before_render else "")
    os.remove(data)
if "data-rj" in worst:
    row("worst data shape", "<= 1.0x RapidJSON, <= 3x the file", "%.2fx RapidJSON (%s), %.2fx the file (%s)" % (
        worst["data-rj"][0], worst["data-rj"][1], worst["data-mem"][0], worst["data-mem"][1]))

print("Machine load (1, 5, 15 minute averages, %d cores): %.2f %.2f %.2f at the start, %.2f %.2f %.2f at the end; %d rounds"
      % ((os.cpu_count(),) + load_start + os.getloadavg() + (rounds,)))
notes = before or before_render
print("| Workload | Target | Measured | %s" % ("Before |" if notes else ""))
print("|---|---|---|%s" % ("---|" if notes else ""))
for name, target, measured, note in rows:
    print("| %s | %s | %s | %s" % (name, target, measured, (note + " |") if notes else ""))
EOF

if [ $want_render = 1 ]; then
  echo
  render_part
fi

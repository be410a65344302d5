#!/bin/sh
# JSON decoding (decodeJson) beside a RapidJSON DOM parse, on three kinds of documents.
#
#   bench/json_kinds.sh [BUILD_DIR] [ROUNDS]
#
# Writes three kinds of documents with fixed seeds into a temporary folder, each at about
# 2 MB and at about 100 MB:
#   geo      mostly floating-point coordinates in nested arrays (features with polygons)
#   catalog  many small objects whose keys repeat, with integers and short texts
#   posts    records with long texts full of non-ASCII characters and escapes
# and measures, for each kind and size:
#   - time: one harness process reads the file once, then parses it ROUNDS times (default 15;
#     5 at the large size) with decodeJson (borrowing from the kept text, as quilvaron-render
#     does, and copying, as the plain call does) and with a RapidJSON Document (default
#     flags) in turn; the figure is the median of the per-round ratios, so a busy machine
#     slows both sides of a pair alike. Only the parse is timed, not the teardown.
#   - instructions: callgrind counts of one parse each (only the parse function is counted);
#     set INSTR=small to count only the small documents (callgrind is slow on 100 MB).
#     SIZES=small measures only the small documents.
#   - peak memory: the maximum resident size of a process that reads the file and parses it
#     once, against the same for RapidJSON.
#   - quilvaron-render with a template that only tests the data, against a process that
#     reads the file and parses it with RapidJSON: time ratio and peak against the file.
#
# Needs: a release build (BUILD_DIR, default ./build) with libquilvaron_template.a and
# quilvaron-render, a C++ compiler, python3, valgrind (for the instruction counts; without it
# they are left out) and the Debian package rapidjson-dev (installed when missing and when run
# as root). Set BEFORE_LIB=/path/to/older/libquilvaron_template.a (and BEFORE_RENDER=older
# quilvaron-render) to add an older build's figures beside the new ones.
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
rounds=${2:-15}
lib=$build/libquilvaron_template.a
render=$build/quilvaron-render
[ -f "$lib" ] && [ -x "$render" ] || { echo "build qv_template and quilvaron-render in $build first" >&2; exit 2; }

if [ ! -f /usr/include/rapidjson/document.h ]; then
  if [ "$(id -u)" = 0 ]; then
    apt-get install -y rapidjson-dev >/dev/null 2>&1 || { apt-get update >/dev/null && apt-get install -y rapidjson-dev >/dev/null; }
  else
    echo "install the Debian package rapidjson-dev first" >&2; exit 2
  fi
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The harness: `h MODE FILE [ROUNDS]`. MODE pair times both parsers in turn and prints the
# medians; keep, copy and rj parse once (for peak memory and instruction counts); read only
# reads the file.
cat >"$work/h.cpp" <<'EOF'
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>
#include "quilvaron/template.h"
#include "rapidjson/document.h"

static std::shared_ptr<std::string> readFile(const char* path) {
  auto text = std::make_shared<std::string>();
  FILE* f = std::fopen(path, "rb");
  if (!f) return nullptr;
  char buf[1 << 16];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text->append(buf, n);
  std::fclose(f);
  return text;
}

// The parse functions are not inlined, so that callgrind counts them alone.
[[gnu::noinline]] bool qvKeep(const std::shared_ptr<std::string>& text, quilvaron::Value& v) {
  quilvaron::JsonError e;
  return quilvaron::decodeJson(*text, text, v, e);
}
[[gnu::noinline]] bool qvCopy(const std::string& text, quilvaron::Value& v) {
  quilvaron::JsonError e;
  return quilvaron::decodeJson(text, v, e);
}
[[gnu::noinline]] bool rjParse(const std::string& text, rapidjson::Document& d) {
  d.Parse(text.data(), text.size());
  return !d.HasParseError();
}

static double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  auto text = readFile(argv[2]);
  if (!text) return 2;
  std::string mode = argv[1];
  if (mode == "read") return text->empty();
  if (mode == "keep") { quilvaron::Value v; return qvKeep(text, v) ? 0 : 1; }
  if (mode == "copy") { quilvaron::Value v; return qvCopy(*text, v) ? 0 : 1; }
  if (mode == "rj") { rapidjson::Document d; return rjParse(*text, d) ? 0 : 1; }
  if (mode != "pair" || argc < 4) return 2;
  using Clock = std::chrono::steady_clock;
  auto secs = [](Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); };
  int rounds = std::atoi(argv[3]);
  std::vector<double> keep, copy, rj, rKeep, rCopy;
  for (int r = 0; r <= rounds; ++r) {  // the first round only warms up
    double tk, tc, tr;
    {
      quilvaron::Value v;
      auto a = Clock::now();
      if (!qvKeep(text, v)) return 1;
      tk = secs(a, Clock::now());
    }
    {
      quilvaron::Value v;
      auto a = Clock::now();
      if (!qvCopy(*text, v)) return 1;
      tc = secs(a, Clock::now());
    }
    {
      rapidjson::Document d;
      auto a = Clock::now();
      if (!rjParse(*text, d)) return 1;
      tr = secs(a, Clock::now());
    }
    if (r == 0) continue;
    keep.push_back(tk); copy.push_back(tc); rj.push_back(tr);
    rKeep.push_back(tk / tr); rCopy.push_back(tc / tr);
  }
  std::printf("%.4f %.4f %.6f %.6f %.6f\n", median(rKeep), median(rCopy), median(keep), median(copy), median(rj));
  return 0;
}
EOF

${CC:-cc} -O2 -o "$work/peak" "$here/bench/peak_rss.c"
${CXX:-c++} -std=c++20 -O2 -DNDEBUG -I"$here/include" -o "$work/h" "$work/h.cpp" "$lib" -pthread
if [ "${BEFORE_LIB:-}" ]; then
  ${CXX:-c++} -std=c++20 -O2 -DNDEBUG -I"$here/include" -o "$work/hb" "$work/h.cpp" "$BEFORE_LIB" -pthread
fi

python3 - "$work" "$rounds" "$render" "${BEFORE_RENDER:-}" "${INSTR:-all}" <<'PYEOF'
import os, random, shutil, statistics, subprocess, sys, time

work, rounds, render, before_render, instr = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4], sys.argv[5]
h = os.path.join(work, "h")
hb = os.path.join(work, "hb") if os.path.exists(os.path.join(work, "hb")) else None
have_valgrind = shutil.which("valgrind") is not None

def write_items(path, target, head, tail, item):
    # Writes head, items made by item(i) separated by commas until about target bytes, tail.
    size, i, parts = 0, 0, [head]
    with open(path, "w", encoding="utf-8") as f:
        while size < target:
            part = (",\n" if i else "\n") + item(i)
            parts.append(part)
            size += len(part.encode("utf-8"))
            i += 1
            if len(parts) > 4096:
                f.write("".join(parts)); parts = []
        parts.append("\n" + tail + "\n")
        f.write("".join(parts))

def geo(path, target):
    # Features with polygons and lines: coordinates as longitude/latitude pairs, most written
    # with all the digits a double needs (as converters print them), some with six decimals.
    rnd = random.Random(101)
    def coord(x, y):
        if rnd.random() < 0.25:
            return "[%.6f,%.6f]" % (x, y)
        return "[%r,%r]" % (x, y)
    def ring(n):
        x, y = rnd.uniform(-180, 180), rnd.uniform(-80, 80)
        pts = []
        for _ in range(n):
            x += rnd.uniform(-0.01, 0.01); y += rnd.uniform(-0.01, 0.01)
            pts.append(coord(x, y))
        return "[" + ",".join(pts) + "]"
    def feature(i):
        kind = "Polygon" if i % 3 else "LineString"
        coords = "[" + ring(rnd.randint(20, 200)) + "]" if kind == "Polygon" else ring(rnd.randint(10, 80))
        return ('{"type":"Feature","id":%d,"properties":{"name":"Region %d","area":%r},'
                '"geometry":{"type":"%s","coordinates":%s}}' % (i, i, rnd.uniform(0, 1e4), kind, coords))
    write_items(path, target, '{"type":"FeatureCollection","features":[', "]}", feature)

WORDS = ("red blue green small large steel wooden cotton classic modern lamp chair table shelf "
         "mug plate cable adapter charger bag bottle jacket shirt boot glove hat desk").split()

def catalog(path, target):
    # Products: the same keys in every object, integers and short texts, a small nested object.
    rnd = random.Random(202)
    def product(i):
        return ('{"id":%d,"sku":"SKU-%06d","name":"%s %s %s","price":%d,"stock":%d,"rating":%d,'
                '"category":"%s","tags":["%s","%s"],"dimensions":{"width":%d,"height":%d,"depth":%d},'
                '"available":%s,"discontinued":null}' % (
                    i, rnd.randint(0, 999999), rnd.choice(WORDS), rnd.choice(WORDS), rnd.choice(WORDS),
                    rnd.randint(100, 99999), rnd.randint(0, 500), rnd.randint(1, 5), rnd.choice(WORDS),
                    rnd.choice(WORDS), rnd.choice(WORDS), rnd.randint(1, 200), rnd.randint(1, 200),
                    rnd.randint(1, 200), "true" if i % 4 else "false"))
    write_items(path, target, '{"products":[', "]}", product)

# Words of several scripts, emoji, and ASCII words, for the posts' texts.
SCRIPTS = ["こんにちは", "世界", "ありがとう", "東京", "今日は", "天気", "привет", "мир", "спасибо", "Москва",
           "مرحبا", "شكرا", "안녕하세요", "감사합니다", "Ελλάδα", "καλημέρα", "naïve", "café", "Zürich", "São",
           "😀", "🎉", "👍", "❤️", "🌍", "the", "and", "with", "today", "news", "great", "see", "more"]

def posts(path, target):
    # Posts with long texts of mixed scripts, escapes (\n, \", \/, \uXXXX and surrogate pairs
    # of emoji written escaped), and a user record with a description.
    rnd = random.Random(303)
    def text(n):
        out = []
        for _ in range(n):
            r = rnd.random()
            if r < 0.05: out.append("\\n")
            elif r < 0.08: out.append('\\"quote\\"')
            elif r < 0.10: out.append("\\u00e9t\\u00e9")
            elif r < 0.12: out.append("\\ud83d\\ude00")
            elif r < 0.13: out.append("https:\\/\\/example.com\\/p\\/%d" % rnd.randint(0, 99999))
            else: out.append(rnd.choice(SCRIPTS))
        return " ".join(out)
    def post(i):
        return ('{"id":%d,"created_at":"2024-0%d-1%d 12:%02d:00","text":"%s","lang":"%s",'
                '"user":{"id":%d,"screen_name":"user_%d","name":"%s","description":"%s","followers":%d},'
                '"retweets":%d,"likes":%d,"reply":%s}' % (
                    i, rnd.randint(1, 9), rnd.randint(0, 9), rnd.randint(0, 59), text(rnd.randint(20, 60)),
                    rnd.choice(["ja", "ru", "ar", "ko", "el", "en"]), rnd.randint(1, 10 ** 9), i, text(2),
                    text(rnd.randint(5, 20)), rnd.randint(0, 10 ** 6), rnd.randint(0, 999), rnd.randint(0, 9999),
                    "null" if i % 3 else str(rnd.randint(1, i + 1))))
    write_items(path, target, '{"statuses":[', "]}", post)

KINDS = [("geo", "coordinates in nested arrays", geo),
         ("catalog", "small objects, repeated keys", catalog),
         ("posts", "long non-ASCII texts, escapes", posts)]
SIZES = [(n, t) for n, t in (("small", 2 * 1000 * 1000), ("large", 100 * 1000 * 1000))
         if os.environ.get("SIZES", "small,large").count(n)]

def out(cmd):
    return subprocess.run(cmd, capture_output=True, text=True, check=True).stdout

def peak(cmd):
    return int(out([os.path.join(work, "peak")] + cmd)) * 1024

def instructions(harness, mode, path):
    # Instructions of the parse function alone, with the functions it calls.
    fn = {"keep": "qvKeep*", "copy": "qvCopy*", "rj": "rjParse*"}[mode]
    cg = os.path.join(work, "cg.out")
    subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + cg, "--collect-atstart=no",
                    "--toggle-collect=" + fn, harness, mode, path], capture_output=True, check=True)
    with open(cg) as f:
        for line in f:
            if line.startswith("summary:") or line.startswith("totals:"):
                n = int(line.split()[1])
    os.remove(cg)
    return n

d = os.path.join(work, "data")
os.makedirs(d)
with open(os.path.join(d, "t.tmpl"), "w") as f:
    f.write("{{with .}}{{end}}")  # prints nothing: the peak measurement reads standard output
load_start = os.getloadavg()
rows = []
for size_name, target in SIZES:
    for kind, label, make in KINDS:
        path = os.path.join(d, "%s-%s.json" % (kind, size_name))
        make(path, target)
        size = os.path.getsize(path)
        n = rounds if size_name == "small" else max(3, rounds // 3)
        keep_r, copy_r, keep_t, copy_t, rj_t = map(float, out([h, "pair", path, str(n)]).split())
        before = ""
        if hb:
            bk, bc = map(float, out([hb, "pair", path, str(n)]).split()[:2])
            before = "before: %.2fx / %.2fx" % (bk, bc)
        if have_valgrind and (instr == "all" or size_name == "small"):
            ir = {m: instructions(h, m, path) for m in ("keep", "copy", "rj")}
            ins = "%.2fx / %.2fx" % (ir["keep"] / ir["rj"], ir["copy"] / ir["rj"])
            if hb and size_name == "small":  # callgrind is slow: the older build's at the small size
                before += ", instructions %.2fx / %.2fx" % (instructions(hb, "keep", path) / ir["rj"],
                                                           instructions(hb, "copy", path) / ir["rj"])
        else:
            ins = "-"
        pk, pc, pr, prd = peak([h, "keep", path]), peak([h, "copy", path]), peak([h, "rj", path]), peak([h, "read", path])
        # quilvaron-render against a process that reads and parses with RapidJSON, paired.
        cmds = [[render, "-data", path, os.path.join(d, "t.tmpl")], [h, "rj", path]]
        if before_render: cmds.append([before_render, "-data", path, os.path.join(d, "t.tmpl")])
        times = [[] for _ in cmds]
        for r in range(n + 1):
            for i, c in enumerate(cmds):
                t = time.perf_counter()
                subprocess.run(c, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
                if r: times[i].append(time.perf_counter() - t)
        rr = statistics.median(a / b for a, b in zip(times[0], times[1]))
        prender = peak(cmds[0])
        if before_render:
            before += ", render %.2fx" % statistics.median(a / b for a, b in zip(times[2], times[1]))
        rows.append(("%s, %.1f MB (%s)" % (kind, size / 1e6, label),
                     "%.2fx / %.2fx (%.1f / %.1f ms vs %.1f ms)" % (keep_r, copy_r, keep_t * 1e3, copy_t * 1e3, rj_t * 1e3),
                     ins, "%.2fx / %.2fx (%.0f / %.0f MB vs %.0f MB; reading alone %.0f MB)" % (
                         pk / pr, pc / pr, pk / 2**20, pc / 2**20, pr / 2**20, prd / 2**20),
                     "%.2fx; peak %.2fx the file" % (rr, prender / size), before))
        os.remove(path)

print("Machine load (1, 5, 15 minute averages, %d cores): %.2f %.2f %.2f at the start, %.2f %.2f %.2f at the end; %d rounds"
      % ((os.cpu_count(),) + load_start + os.getloadavg() + (rounds,)))
print("Ratios against RapidJSON; decodeJson borrowing from the kept text / copying its texts.")
print("| Document | Time | Instructions | Peak memory | quilvaron-render vs read + RapidJSON parse |%s" % (" Before |" if hb or before_render else ""))
print("|---|---|---|---|---|%s" % ("---|" if hb or before_render else ""))
for r in rows:
    print("| " + " | ".join(r[:5]) + " |" + ((" " + r[5] + " |") if hb or before_render else ""))
PYEOF

// What one rendering costs an embedding program: a 200-line template over small data against
// a hand-written std::string build of the same output, on the main thread and on another
// thread, for several shapes of data (record fields, JSON map keys, ranges over a list,
// printf); the cost of rendering `{{.name}}`; and the cost of one runOnEngineStack call.
// Render/<row>/{main,thread} give the paired-time figures of every row below on both threads.
// The Count/<row>/{template,hand} benchmarks repeat one row's rendering, or its hand build,
// inside countedRuns(), for instruction counts under callgrind (bench/render_instructions.sh):
// field chains, len, ranges over texts and over a map, if/else, printf, nested template
// calls, a 50-line template of the commonest actions, and the four 200-line shapes above.
//
// Each figure comes from paired rounds: a round times a batch of renderings, then a batch
// of hand-written builds, and the figure reported is the median of the rounds' ratios, so a
// busy machine slows both sides alike. The figures are counters of one-iteration benchmarks
// (ratio, template_us, hand_us, us); bench/compare.sh prints them as a table.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <quilvaron/template.h>

using quilvaron::Error;
using quilvaron::RecordType;
using quilvaron::TemplateSet;
using quilvaron::Value;

namespace {

constexpr int kRounds = 41;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

void appendInt(std::string& out, long long i) {
  char buf[24];
  out.append(buf, static_cast<size_t>(std::to_chars(buf, buf + sizeof buf, i).ptr - buf));
}

void appendDouble(std::string& out, double d) {
  char buf[32];
  out.append(buf, static_cast<size_t>(std::to_chars(buf, buf + sizeof buf, d).ptr - buf));
}

// One workload: a template and data, and the hand-written build of its output.
struct Shape {
  const char* name;
  std::string text;
  Value data;
  std::function<void(std::string&)> hand;
};

// Lines cycle through the patterns until the template has 200 lines.
std::string lines(std::initializer_list<const char*> patterns) {
  std::string text;
  for (int i = 0; i < 200;)
    for (const char* p : patterns)
      if (i++ < 200) text += p;
  return text;
}

// The hand builds read the same data as the templates, from plain variables.
struct Plain {
  std::string name = "gateway-primary", kind = "router", owner = "netops";
  long long count = 42;
  bool enabled = true;
};
const Plain kData;

using Line = void (*)(std::string&);

void forLines(std::initializer_list<Line> patterns, std::string& out) {
  for (int i = 0; i < 200;)
    for (Line p : patterns)
      if (i++ < 200) p(out);
}

const char kPlain[] = "a line of plain text without any action, about as long as the others\n";

// The device lines, with the count printed as the integer a record holds or as the double a
// JSON number is.
template <bool kJson>
void appendCount(std::string& out) {
  if constexpr (kJson)
    appendDouble(out, static_cast<double>(kData.count));
  else
    appendInt(out, kData.count);
}

template <bool kJson>
void deviceLines(std::string& out) {
  forLines({[](std::string& o) {
              o += "device ";
              o += kData.name;
              o += " is a ";
              o += kData.kind;
              o += " owned by ";
              o += kData.owner;
              o += '\n';
            },
            [](std::string& o) {
              o += "count ";
              appendCount<kJson>(o);
              o += " enabled ";
              o += kData.enabled ? "true" : "false";
              o += '\n';
            },
            [](std::string& o) { o += kPlain; },
            [](std::string& o) {
              o += kData.name;
              o += '.';
              o += kData.kind;
              o += " = ";
              appendCount<kJson>(o);
              o += '\n';
            }},
           out);
}

Shape recordShape() {
  static const RecordType type("Device", {"Name", "Kind", "Count", "Enabled", "Owner"});
  return {"record fields",
          lines({"device {{.Name}} is a {{.Kind}} owned by {{.Owner}}\n", "count {{.Count}} enabled {{.Enabled}}\n",
                 kPlain, "{{.Name}}.{{.Kind}} = {{.Count}}\n"}),
          Value::record(type, {Value::text(kData.name), Value::text(kData.kind), Value::integer(kData.count),
                               Value::boolean(kData.enabled), Value::text(kData.owner)}),
          deviceLines<false>};
}

Shape jsonShape() {
  Value data;
  quilvaron::decodeJson(R"({"name": "gateway-primary", "kind": "router", "count": 42, "enabled": true,
                           "owner": "netops"})",
                        data);
  return {"JSON map keys",
          lines({"device {{.name}} is a {{.kind}} owned by {{.owner}}\n", "count {{.count}} enabled {{.enabled}}\n",
                 kPlain, "{{.name}}.{{.kind}} = {{.count}}\n"}),
          data, deviceLines<true>};
}

struct Item {
  const char* name;
  double size;
};
const Item kItems[] = {{"alpha", 1}, {"beta", 2}, {"gamma", 3}, {"delta", 5}, {"epsilon", 8}};

Shape rangeShape() {
  std::vector<Value> items;
  for (const Item& i : kItems)
    items.push_back(Value::jsonMap({{"name", Value::text(i.name)}, {"size", Value::number(i.size)}}));
  Shape s{"range over a list", lines({"{{range .items}}{{.name}}={{.size}} {{end}}\n",
                                      "{{range $i, $e := .items}}{{$i}}:{{$e.name}} {{end}}\n"}),
          Value::jsonMap({{"items", Value::jsonList(std::move(items))}}), {}};
  s.hand = [](std::string& out) {
    forLines({[](std::string& o) {
                      for (const Item& i : kItems) {
                        o += i.name;
                        o += '=';
                        appendDouble(o, i.size);
                        o += ' ';
                      }
                      o += '\n';
                    },
                    [](std::string& o) {
                      long long n = 0;
                      for (const Item& i : kItems) {
                        appendInt(o, n++);
                        o += ':';
                        o += i.name;
                        o += ' ';
                      }
                      o += '\n';
                    }},
                   out);
  };
  return s;
}

Shape printfShape() {
  static const RecordType type("Stat", {"Name", "Count", "Ratio"});
  Shape s{"printf", lines({"{{printf \"%-16s|%6d|%8.3f\" .Name .Count .Ratio}}\n",
                           "{{printf \"%q has %d items (%x)\" .Name .Count .Count}}\n"}),
          Value::record(type, {Value::text(kData.name), Value::integer(kData.count), Value::number(0.4375)}), {}};
  s.hand = [](std::string& out) {
    forLines({[](std::string& o) {
                      char buf[64];
                      int n = std::snprintf(buf, sizeof buf, "%-16s|%6lld|%8.3f", kData.name.c_str(), kData.count,
                                            0.4375);
                      o.append(buf, static_cast<size_t>(n));
                      o += '\n';
                    },
                    [](std::string& o) {
                      char buf[64];
                      int n = std::snprintf(buf, sizeof buf, "\"%s\" has %lld items (%llx)", kData.name.c_str(),
                                            kData.count, static_cast<unsigned long long>(kData.count));
                      o.append(buf, static_cast<size_t>(n));
                      o += '\n';
                    }},
                   out);
  };
  return s;
}

// A small decoded document that the per-construct rows read.
Value smallDocument() {
  Value data;
  quilvaron::decodeJson(R"({"name": "gateway-primary", "enabled": true, "count": 42,
      "device": {"name": "edge-7", "site": {"region": {"name": "eu-west"}}},
      "items": ["alpha", "beta", "gamma", "delta"],
      "labels": {"env": "prod", "team": "netops", "tier": "edge"}})",
                        data);
  return data;
}

const char* const kTexts[] = {"alpha", "beta", "gamma", "delta"};
const char* const kLabels[][2] = {{"env", "prod"}, {"team", "netops"}, {"tier", "edge"}};

// Field chains of one to four names.
Shape fieldsShape() {
  return {"field chains", lines({"device {{.device.name}} in {{.device.site.region.name}} for {{.name}}\n"}),
          smallDocument(), [](std::string& out) {
            forLines({[](std::string& o) {
                       o += "device ";
                       o += "edge-7";
                       o += " in ";
                       o += "eu-west";
                       o += " for ";
                       o += kData.name;
                       o += '\n';
                     }},
                     out);
          }};
}

Shape lenShape() {
  return {"len", lines({"{{len .items}} items, {{len .labels}} labels\n"}), smallDocument(), [](std::string& out) {
            forLines({[](std::string& o) {
                       appendInt(o, std::size(kTexts));
                       o += " items, ";
                       appendInt(o, std::size(kLabels));
                       o += " labels\n";
                     }},
                     out);
          }};
}

Shape rangeTextsShape() {
  return {"range over texts", lines({"{{range .items}} [{{.}}]{{end}}\n"}), smallDocument(), [](std::string& out) {
            forLines({[](std::string& o) {
                       for (const char* t : kTexts) {
                         o += " [";
                         o += t;
                         o += ']';
                       }
                       o += '\n';
                     }},
                     out);
          }};
}

Shape rangeMapShape() {
  return {"range over a map", lines({"{{range $k, $v := .labels}}{{$k}}={{$v}} {{end}}\n"}), smallDocument(),
          [](std::string& out) {
            forLines({[](std::string& o) {
                       for (const auto& kv : kLabels) {
                         o += kv[0];
                         o += '=';
                         o += kv[1];
                         o += ' ';
                       }
                       o += '\n';
                     }},
                     out);
          }};
}

Shape ifElseShape() {
  return {"if/else on fields", lines({"{{if .enabled}}on{{else}}off{{end}} {{if .missing}}set{{else}}unset{{end}}\n"}),
          smallDocument(), [](std::string& out) {
            forLines({[](std::string& o) {
                       o += kData.enabled ? "on" : "off";
                       o += ' ';
                       o += "unset";
                       o += '\n';
                     }},
                     out);
          }};
}

Shape templateShape() {
  return {"nested template calls",
          "{{define \"item\"}}[{{.name}}]{{end}}{{define \"pair\"}}{{template \"item\" .}}{{template \"item\" .device}}"
          "{{end}}" +
              lines({"{{template \"pair\" .}}\n"}),
          smallDocument(), [](std::string& out) {
            forLines({[](std::string& o) {
                       o += '[';
                       o += kData.name;
                       o += "][";
                       o += "edge-7";
                       o += "]\n";
                     }},
                     out);
          }};
}

// 50 lines, each with the three commonest actions.
Shape commonShape() {
  std::string text;
  for (int i = 0; i < 50; ++i) text += "{{.name}} {{len .items}}{{range .items}} [{{.}}]{{end}}\n";
  return {"50 lines of common actions", text, smallDocument(), [](std::string& out) {
            for (int i = 0; i < 50; ++i) {
              out += kData.name;
              out += ' ';
              appendInt(out, std::size(kTexts));
              for (const char* t : kTexts) {
                out += " [";
                out += t;
                out += ']';
              }
              out += '\n';
            }
          }};
}

struct Figures {
  double ratio = 0, templateUs = 0, handUs = 0;
};

// Paired rounds of `batch` renderings and `batch` hand builds, into a reused string.
Figures paired(const TemplateSet& set, const Value& data, const std::function<void(std::string&)>& hand, int batch) {
  std::string out, error;
  Error err;
  auto renderOnce = [&] {
    out.clear();
    if (!set.execute("t", data, out, err)) {
      std::fprintf(stderr, "%s\n", err.text.c_str());
      std::abort();
    }
    benchmark::DoNotOptimize(out.data());
  };
  auto handOnce = [&] {
    out.clear();
    hand(out);
    benchmark::DoNotOptimize(out.data());
  };
  for (int i = 0; i < batch; ++i) renderOnce(), handOnce();  // warm-up
  std::vector<double> ratios, t, h;
  for (int r = 0; r < kRounds; ++r) {
    double t0 = now();
    for (int i = 0; i < batch; ++i) renderOnce();
    double t1 = now();
    for (int i = 0; i < batch; ++i) handOnce();
    double t2 = now();
    ratios.push_back((t1 - t0) / (t2 - t1));
    t.push_back((t1 - t0) / batch * 1e6);
    h.push_back((t2 - t1) / batch * 1e6);
  }
  return {median(ratios), median(t), median(h)};
}

// Runs f on the calling thread, or on a thread of its own started for it.
void on(bool otherThread, const std::function<void()>& f) {
  if (!otherThread) return f();
  std::thread thread(f);
  thread.join();
}

// Checks that the rendering and the hand build agree, or stops the program.
void parseAndCompare(const Shape& shape, TemplateSet& set) {
  Error error;
  if (!set.parse("t", shape.text, error)) {
    std::fprintf(stderr, "%s\n", error.text.c_str());
    std::abort();
  }
  std::string rendered, built;
  set.execute("t", shape.data, rendered, error);
  shape.hand(built);
  if (rendered != built) {
    std::fprintf(stderr, "%s: the hand build differs from the rendering\n%s\n---\n%s\n", shape.name,
                 rendered.c_str(), built.c_str());
    std::abort();
  }
}

constexpr int kCounted = 100;

// The runs callgrind counts (--toggle-collect=*countedRuns*): kCounted renderings or hand
// builds into a string reused from a warm-up run.
[[gnu::noinline]] void countedRuns(const std::function<void(std::string&)>& once, std::string& out) {
  for (int i = 0; i < kCounted; ++i) {
    out.clear();
    once(out);
    benchmark::DoNotOptimize(out.data());
  }
}

void countShape(benchmark::State& state, Shape (*make)(), bool byHand) {
  Shape shape = make();
  TemplateSet set;
  parseAndCompare(shape, set);
  Error error;
  std::function<void(std::string&)> once = shape.hand;
  if (!byHand) once = [&](std::string& out) { set.execute("t", shape.data, out, error); };
  std::string out;
  once(out);
  for (auto _ : state) countedRuns(once, out);
  state.counters["runs"] = kCounted;
}

void renderShape(benchmark::State& state, Shape (*make)(), bool otherThread) {
  Shape shape = make();
  TemplateSet set;
  parseAndCompare(shape, set);
  Figures f;
  for (auto _ : state) on(otherThread, [&] { f = paired(set, shape.data, shape.hand, 20); });
  state.counters["ratio"] = f.ratio;
  state.counters["template_us"] = f.templateUs;
  state.counters["hand_us"] = f.handUs;
}

// `{{.name}}` over a one-key JSON map: the fixed cost of one execute.
void renderName(benchmark::State& state, bool otherThread) {
  TemplateSet set;
  Error error;
  set.parse("t", "{{.name}}", error);
  Value data = Value::jsonMap({{"name", Value::text("gateway")}});
  Figures f;
  for (auto _ : state)
    on(otherThread, [&] {
      f = paired(set, data, [](std::string& out) { out += "gateway"; }, 1000);
    });
  state.counters["us"] = f.templateUs;
}

void engineStackCall(benchmark::State& state) {
  std::vector<double> perCall;
  for (auto _ : state) {
    int sum = 0;
    quilvaron::runOnEngineStack([] { return 1; });  // the first call may start the thread
    for (int r = 0; r < kRounds; ++r) {
      double t0 = now();
      for (int i = 0; i < 50; ++i) sum += quilvaron::runOnEngineStack([] { return 1; });
      perCall.push_back((now() - t0) / 50 * 1e6);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.counters["us"] = median(perCall);
}

struct Registered {
  Registered() {
    struct {
      const char* key;
      Shape (*make)();
    } shapes[] = {{"record", recordShape}, {"json", jsonShape}, {"range", rangeShape}, {"printf", printfShape}};
    for (auto& s : shapes)
      for (bool other : {false, true})
        benchmark::RegisterBenchmark((std::string("Render200/") + s.key + (other ? "/thread" : "/main")).c_str(),
                                     [make = s.make, other](benchmark::State& st) { renderShape(st, make, other); })
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    for (bool other : {false, true})
      benchmark::RegisterBenchmark(other ? "RenderName/thread" : "RenderName/main",
                                   [other](benchmark::State& st) { renderName(st, other); })
          ->Iterations(1)
          ->Unit(benchmark::kMillisecond);
    struct {
      const char* key;
      Shape (*make)();
    } rows[] = {{"fields", fieldsShape},     {"len", lenShape},
                {"range-texts", rangeTextsShape}, {"range-map", rangeMapShape},
                {"if-else", ifElseShape},    {"printf", printfShape},
                {"template", templateShape}, {"common50", commonShape},
                {"record200", recordShape},  {"json200", jsonShape},
                {"range200", rangeShape}};
    for (auto& r : rows)
      for (bool other : {false, true})
        benchmark::RegisterBenchmark((std::string("Render/") + r.key + (other ? "/thread" : "/main")).c_str(),
                                     [make = r.make, other](benchmark::State& st) { renderShape(st, make, other); })
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    for (auto& r : rows)
      for (bool byHand : {false, true})
        benchmark::RegisterBenchmark((std::string("Count/") + r.key + (byHand ? "/hand" : "/template")).c_str(),
                                     [make = r.make, byHand](benchmark::State& st) { countShape(st, make, byHand); })
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("EngineStackCall", engineStackCall)->Iterations(1)->Unit(benchmark::kMillisecond);
  }
} registered;

}  // namespace

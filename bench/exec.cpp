// Rendering speed: a text-heavy template (bytes/s), a range over a 100000-entry map with
// several actions per entry (actions/s), and the deepest allowed invocation chain (time and
// peak resident memory, run on a thread with the rendering stack size).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdio>
#include <functional>
#include <string>

#include "template/exec/exec.h"
#include "template/set.h"
#include "template/generator/functions.h"
#include "util/stack.h"


using namespace quilvaron::tmpl;

namespace {

// Counts the bytes it is handed and keeps none of them.
class NullOutput final : public Output {
 public:
  size_t bytes = 0;

 protected:
  bool sink(std::string_view data) override {
    bytes += data.size();
    return true;
  }
};

void parseOrDie(Set& set, const std::string& text) {
  std::string error;
  quilvaron::tmpl::addGeneratorFunctions(set.functions());
  if (!set.parse("b.tmpl", text, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    std::abort();
  }
}

void render(benchmark::State& state, const Set& set, const Value& data, NullOutput& out) {
  std::string error;
  if (!execute(set, "b.tmpl", out, data, error) || !out.flush()) state.SkipWithError(error.c_str());
}

Value listOf(size_t n) {
  std::vector<Value> items;
  for (size_t i = 0; i < n; ++i) items.push_back(Value::text("item" + std::to_string(i)));
  return buildJsonList(items);
}

// (a) About 50 MB per rendering, almost all of it text nodes.
void BM_TextHeavy(benchmark::State& state) {
  std::string block(4000, 'x');
  for (size_t i = 80; i < block.size(); i += 81) block[i] = '\n';
  Set set;
  parseOrDie(set, "{{range .}}" + block + "{{.}}" + block + "\n{{end}}");
  Value data = listOf(6250);
  size_t bytes = 0;
  for (auto _ : state) {
    NullOutput out;
    render(state, set, data, out);
    bytes += out.bytes;
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_TextHeavy)->Unit(benchmark::kMillisecond);

// (b) A range over a map of 100000 entries, five actions per entry.
void BM_RangeMap(benchmark::State& state) {
  static const RecordType type{"Rec", {"Name", "Fields"}};
  auto* fields = new TextMapObject;
  for (int i = 0; i < 100000; ++i) {
    char key[16];
    std::snprintf(key, sizeof key, "field%06d", i);
    fields->entries.emplace_back(key, i % 2 ? "String" : "Int64");
  }
  auto* r = new RecordObject;
  r->type = &type;
  r->fields = {Value::text("widget"), Value::textMap(fields)};
  Value data = Value::record(r);
  Set set;
  parseOrDie(set, "{{range $k, $v := .Fields}}{{$k}}: {{$v}} {{.}} {{$.Name}} {{$.Fields.field000001}}\n{{end}}");
  for (auto _ : state) {
    NullOutput out;
    render(state, set, data, out);
  }
  state.SetItemsProcessed(state.iterations() * 100000 * 5);
}
BENCHMARK(BM_RangeMap)->Unit(benchmark::kMillisecond);

void onBigStack(const std::function<void()>& fn) {
  quilvaron::util::runOnStack(kExecStackBytes, [&fn] {
    fn();
    return 0;
  });
}

// (c) A template that invokes itself until the depth limit stops it.
void BM_DeepInvocation(benchmark::State& state) {
  Set set;
  parseOrDie(set, "{{define \"r\"}}x{{template \"r\" .}}{{end}}{{template \"r\" .}}");
  Value data = Value::text("d");
  for (auto _ : state) {
    bool stopped = false;
    onBigStack([&] {
      NullOutput out;
      std::string error;
      stopped = !execute(set, "b.tmpl", out, data, error) &&
                error.find("exceeded maximum template depth") != std::string::npos;
    });
    if (!stopped) state.SkipWithError("the depth limit was not reached");
  }
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  state.counters["peak_rss_MiB"] = static_cast<double>(ru.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_DeepInvocation)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

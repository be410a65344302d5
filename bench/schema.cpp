// Schema decoding speed: a generated document of about 10 MB with 62,000 properties, each with
// a type word, a title, a description, a read-only mark and a short enum (a tenth of the large
// schemas the generator meets), once with the property names in order and once shuffled. The
// syntax check alone is measured beside the whole decoding and beside the outline the
// program reads. bench/compare.sh measures whole runs against baselines.
#include <benchmark/benchmark.h>

#include <string>

#include "json/json.h"
#include "tools/jsonschema/schema.h"
#include "tools/main/config.h"

using namespace qvgen;  // the generator's code

namespace {

constexpr int kProperties = 62000;

std::string makeDocument(bool shuffled) {
  const char* types[] = {"string", "integer", "number", "boolean", "object", "array"};
  std::string s =
      R"({"$schema": "http://json-schema.org/draft-04/schema#", "id": "big", "type": "object",)"
      R"( "description": "a large generated schema", "properties": {)";
  for (int i = 0; i < kProperties; ++i) {
    // 7919 is prime to the count, so the shuffled names are still all different.
    std::string n = std::to_string(shuffled ? i * 7919 % kProperties : i);
    if (i) s += ',';
    s += "\n  \"Property_Name_" + std::string(7 - n.size(), '0') + n + "\": {\"type\": \"" + types[i % 6] +
         "\", \"title\": \"Property " + n + "\", \"description\": \"The attribute number " + n +
         " of the big object, free text.\", \"enum\": [\"on\", \"off\"], \"readonly\": " +
         (i % 7 ? "false" : "true") + "}";
  }
  s += "}}\n";
  return s;
}

const std::string& document(bool shuffled) {
  static const std::string inOrder = makeDocument(false), mixed = makeDocument(true);
  return shuffled ? mixed : inOrder;
}

void BM_SchemaCheck(benchmark::State& state) {
  const std::string& text = document(false);
  for (auto _ : state) {
    std::string error;
    benchmark::DoNotOptimize(quilvaron::json::check(text, error));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_SchemaCheck)->Unit(benchmark::kMillisecond);

// Decoding and releasing the records: both are paid once per run.
void BM_SchemaDecode(benchmark::State& state) {
  const std::string& text = document(state.range(0) != 0);
  for (auto _ : state) {
    jsonschema::Root root;
    std::string error = jsonschema::Parse(text, root);
    if (!error.empty()) state.SkipWithError(error.c_str());
    benchmark::DoNotOptimize(root.schema.Properties->size());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
  state.counters["MB"] = static_cast<double>(text.size()) / 1e6;
}
// Argument 0: names in order; 1: names shuffled.
BENCHMARK(BM_SchemaDecode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// What a run does: the outline (every kind checked, only id and top-level properties kept)
// and the field table built from it.
void BM_SchemaOutline(benchmark::State& state) {
  const std::string& text = document(state.range(0) != 0);
  for (auto _ : state) {
    jsonschema::Outline outline;
    std::string error = jsonschema::ParseOutline(text, outline, true);
    if (!error.empty()) state.SkipWithError(error.c_str());
    FieldTable table = takeFieldTable(outline);
    benchmark::DoNotOptimize(table.size());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_SchemaOutline)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

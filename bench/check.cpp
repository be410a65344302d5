// Checking speed: the checker on template sets of growing size (the bundled example's three
// files, each written several times over with its definitions renamed), against the
// generation record. The time per byte stays the same from size to size: the work is
// linear in the size of the templates. The bundled example alone is the first size.
#include <benchmark/benchmark.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "quilvaron/template.h"
#include "tools/common/record_shape.h"

namespace {

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The example's file written `copies` times, the names its definitions give and invoke made
// distinct in each copy, so that every copy is checked with the record as dot.
std::string scaled(const std::string& file, int copies) {
  static const std::regex names(R"re(((define|template|block) +"[A-Za-z]+))re");
  std::string text;
  for (int i = 0; i < copies; ++i) text += std::regex_replace(file, names, "$1_" + std::to_string(i));
  return text;
}

void BM_CheckExample(benchmark::State& state) {
  const char* names[] = {"resource.tmpl", "provider.tmpl", "resource_test.tmpl"};
  const int copies = static_cast<int>(state.range(0));
  quilvaron::TemplateSet set;
  quilvaron::addGeneratorFunctions(set);
  size_t bytes = 0;
  for (const char* name : names) {
    std::string text = scaled(slurp(std::string(QV_SOURCE_DIR) + "/example/" + name), copies);
    bytes += text.size();
    quilvaron::Error error;
    if (!set.parse(name, text, error)) state.SkipWithError(error.text.c_str());
  }
  quilvaron::CheckOptions options;
  options.entries = {names[0], names[1], names[2]};
  options.data = qvgen::generatorRecordShape();
  options.results = qvgen::programFunctionResults();
  size_t findings = 0;
  for (auto _ : state) findings = quilvaron::check(set, options).size();
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
  state.counters["KB"] = static_cast<double>(bytes) / 1e3;
  state.counters["findings"] = static_cast<double>(findings);
}
BENCHMARK(BM_CheckExample)->Arg(1)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace

// The field table's sort: the builder with each of its tunings (large pages, prefetching the
// names) on and off, beside the plain stable sort it is held to, on the property keys of a
// large schema (620,000, about ten times bench/schema.cpp's) in order and shuffled, with
// the reserve the generator makes from an outline.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "tools/main/field_sort.h"

namespace {

constexpr int kProperties = 620000;

const std::vector<std::string>& keys(bool shuffled) {
  static const auto make = [](bool mixed) {
    std::vector<std::string> out;
    for (int i = 0; i < kProperties; ++i) {
      // 7919 is prime to the count, so the shuffled names are still all different.
      std::string n = std::to_string(mixed ? static_cast<long>(i) * 7919 % kProperties : i);
      out.push_back("Property_Name_" + std::string(7 - n.size(), '0') + n);
    }
    return out;
  };
  static const std::vector<std::string> inOrder = make(false), mixed = make(true);
  return shuffled ? mixed : inOrder;
}

void BM_Builder(benchmark::State& state) {
  const std::vector<std::string>& k = keys(state.range(0) != 0);
  qvgen::FieldTableBuilder::Tuning tuning;
  tuning.largePages = state.range(1) != 0;
  tuning.prefetch = state.range(2) != 0;
  size_t bytes = 0;
  for (const std::string& s : k) bytes += s.size();
  for (auto _ : state) {
    qvgen::FieldTableBuilder builder(tuning);
    builder.reserve(k.size(), bytes);
    for (size_t i = 0; i < k.size(); ++i) builder.add(k[i], static_cast<uint8_t>(i % 6), i % 7 != 0);
    qvgen::FieldTable table = builder.take([&k](size_t i) { return std::string_view(k[i]); });
    benchmark::DoNotOptimize(table.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(k.size()));
}
// Arguments: shuffled, large pages, prefetching.
BENCHMARK(BM_Builder)
    ->ArgNames({"shuffled", "pages", "prefetch"})
    ->Args({0, 1, 1})->Args({0, 0, 1})->Args({0, 1, 0})->Args({0, 0, 0})
    ->Args({1, 1, 1})->Args({1, 0, 1})->Args({1, 1, 0})->Args({1, 0, 0})
    ->Unit(benchmark::kMillisecond);

void BM_PlainStableSort(benchmark::State& state) {
  const std::vector<std::string>& k = keys(state.range(0) != 0);
  std::vector<qvgen::FieldProperty> props;
  for (size_t i = 0; i < k.size(); ++i) props.push_back({k[i], static_cast<uint8_t>(i % 6), i % 7 != 0});
  for (auto _ : state) {
    qvgen::FieldTable table = qvgen::plainFieldTable(props);
    benchmark::DoNotOptimize(table.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(k.size()));
}
BENCHMARK(BM_PlainStableSort)->ArgNames({"shuffled"})->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

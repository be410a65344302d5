// Formatting speed: %v of doubles and integers and a mixed format, each beside the standard
// library doing the nearest equivalent work (std::to_chars, snprintf) on the same values.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "template/text/printf.h"

using namespace quilvaron::tmpl;

namespace {

// Every benchmark below steps through its values with i++ % kCount, so each side formats the same
// 1024 inputs in the same order.
constexpr size_t kCount = 1024;

// The fixed seed gives the same values on every run; a mantissa in [1, 10) times a power of ten
// from -8 to 12 spreads magnitudes from 1e-8 to just under 1e13, e.g. 3.5 with exponent -3 gives
// 0.0035.
std::vector<double> doubles() {
  std::mt19937_64 rng(42);
  std::uniform_real_distribution<double> mant(1.0, 10.0);
  std::uniform_int_distribution<int> exp(-8, 12);
  std::vector<double> v(kCount);
  for (double& d : v) d = mant(rng) * std::pow(10.0, exp(rng));
  return v;
}

// The values stay within plus or minus one billion, so they fit long long for snprintf and
// negating them never overflows.
std::vector<int64_t> integers() {
  std::mt19937_64 rng(7);
  std::uniform_int_distribution<int64_t> dist(-1000000000, 1000000000);
  std::vector<int64_t> v(kCount);
  for (int64_t& i : v) i = dist(rng);
  return v;
}

// Wraps each raw number with make; callers pass a generic lambda, so the element type picks the
// makeValue overload and doubles become floating values, integers integer values.
template <typename T, typename Make>
std::vector<Value> values(const std::vector<T>& raw, Make make) {
  std::vector<Value> v;
  for (T x : raw) v.push_back(make(x));
  return v;
}

Value makeValue(double d) { return Value::floating(d); }
Value makeValue(int64_t i) { return Value::integer(i); }

// %v of one value through the format rule.
template <auto Gen>
void BM_PrintfV(benchmark::State& state) {
  // Gen is called once, before timing, so building the values is not measured.
  auto vals = values(Gen(), [](auto x) { return makeValue(x); });
  std::string out;
  size_t i = 0;
  for (auto _ : state) {
    out.clear();
    // A one-element span over the current value, so each iteration formats exactly one argument.
    formatPrintf(out, "%v", std::span<const Value>(&vals[i++ % kCount], 1));
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK_TEMPLATE(BM_PrintfV, doubles);
BENCHMARK_TEMPLATE(BM_PrintfV, integers);

// The default text form called directly, without reading a format.
template <auto Gen>
void BM_FormatValue(benchmark::State& state) {
  auto vals = values(Gen(), [](auto x) { return makeValue(x); });
  std::string out;
  size_t i = 0;
  for (auto _ : state) {
    out.clear();
    formatValue(out, vals[i++ % kCount]);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK_TEMPLATE(BM_FormatValue, doubles);
BENCHMARK_TEMPLATE(BM_FormatValue, integers);

// The standard library's shortest conversion of the same values.
template <auto Gen>
void BM_ToChars(benchmark::State& state) {
  auto raw = Gen();
  char buf[64];
  size_t i = 0;
  for (auto _ : state) {
    // Without a format, to_chars writes the shortest text that reads back to the same value; 64
    // bytes holds any double or int64.
    auto r = std::to_chars(buf, buf + sizeof buf, raw[i++ % kCount]);
    benchmark::DoNotOptimize(r.ptr);
  }
}
BENCHMARK_TEMPLATE(BM_ToChars, doubles);
BENCHMARK_TEMPLATE(BM_ToChars, integers);

void BM_Snprintf_Double(benchmark::State& state) {
  auto raw = doubles();
  char buf[64];
  size_t i = 0;
  // %.17g always has enough digits to read back the same double but is not the shortest form, so
  // its text can be longer than to_chars'.
  for (auto _ : state) benchmark::DoNotOptimize(std::snprintf(buf, sizeof buf, "%.17g", raw[i++ % kCount]));
}
BENCHMARK(BM_Snprintf_Double);

void BM_Snprintf_Int(benchmark::State& state) {
  auto raw = integers();
  char buf[32];
  size_t i = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(raw[i++ % kCount])));
}
BENCHMARK(BM_Snprintf_Int);

void BM_Printf_Mixed(benchmark::State& state) {
  auto ds = doubles();
  auto is = integers();
  std::string out;
  size_t i = 0;
  for (auto _ : state) {
    size_t k = i++ % kCount;
    // The argument array is built inside the timed loop, so its construction counts in this figure
    // but not in the snprintf one.
    Value args[] = {Value::textView("port"), Value::integer(is[k]), Value::floating(ds[k]), Value::integer(is[k]),
                    Value::textView("widget")};
    out.clear();
    formatPrintf(out, "%s=%d (%.2f) %x|%8s|", args);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_Printf_Mixed);

void BM_Snprintf_Mixed(benchmark::State& state) {
  auto ds = doubles();
  auto is = integers();
  char buf[256];
  size_t i = 0;
  for (auto _ : state) {
    size_t k = i++ % kCount;
    long long n = is[k];
    // snprintf has no signed hexadecimal, so the sign is written separately and the magnitude
    // printed as unsigned, e.g. -255 gives "-ff".
    benchmark::DoNotOptimize(std::snprintf(buf, sizeof buf, "%s=%lld (%.2f) %s%llx|%8s|", "port", n, ds[k],
                                           n < 0 ? "-" : "", static_cast<unsigned long long>(n < 0 ? -n : n),
                                           "widget"));
  }
}
BENCHMARK(BM_Snprintf_Mixed);

}  // namespace

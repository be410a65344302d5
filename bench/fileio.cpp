// Getting a large input in: a 50 MB file mapped (what schema and template files go through)
// against read whole into a string, each followed by one pass over the bytes, as parsing
// makes. The file is written once to the temporary folder and removed at the end.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "util/fileio.h"

namespace {

const std::string& bigFile() {
  static const std::string path = [] {
    const char* dir = std::getenv("TMPDIR");
    std::string p = std::string(dir && *dir ? dir : "/tmp") + "/qv_bench_fileio.txt";
    std::string line = "plain text of a large input, line after line, nothing special in it\n";
    std::string text;
    while (text.size() < 50u * 1000 * 1000) text += line;
    if (FILE* f = std::fopen(p.c_str(), "wb")) {
      std::fwrite(text.data(), 1, text.size(), f);
      std::fclose(f);
    }
    std::atexit([] { std::remove(path.c_str()); });
    return p;
  }();
  return path;
}

size_t lineFeeds(std::string_view s) {
  size_t n = 0;
  for (char c : s) n += c == '\n';
  return n;
}

void BM_FileMapped(benchmark::State& state) {
  const std::string& path = bigFile();
  for (auto _ : state) {
    quilvaron::util::FileText text;
    std::string error;
    if (!text.open(path, error)) state.SkipWithError(error.c_str());
    benchmark::DoNotOptimize(lineFeeds(text.view()));
  }
}
BENCHMARK(BM_FileMapped)->Unit(benchmark::kMillisecond);

void BM_FileRead(benchmark::State& state) {
  const std::string& path = bigFile();
  for (auto _ : state) {
    std::string text, error;
    if (!quilvaron::util::readFile(path, text, error)) state.SkipWithError(error.c_str());
    benchmark::DoNotOptimize(lineFeeds(text));
  }
}
BENCHMARK(BM_FileRead)->Unit(benchmark::kMillisecond);

}  // namespace

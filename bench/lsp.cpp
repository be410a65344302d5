// The language server's answer to an edit: the diagnostics for the bundled example's three
// templates after a change of one of them, and for one generator template of growing size
// (64 KB to 1 MB) whose two siblings are on disk (read once, at the first analysis, and not
// again for later edits). The time per edit should grow in step with the template's size.
// Then the latency figures: edit to diagnostics on a 20,000-line template, and the preview of
// the example.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>

#include "tools/lsp/protocol.h"
#include "tools/lsp/server.h"
#include "util/fileio.h"

namespace {

std::string slurp(const std::string& path) {
  std::string text, error;
  quilvaron::util::readFile(path, text, error);
  return text;
}

std::string quoted(const std::string& s) {
  std::string out;
  lsp::appendJsonString(out, s);
  return out;
}

std::string openMessage(const std::string& uri, const std::string& text) {
  return R"({"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":{"uri":")" + uri +
         R"(","languageId":"quilvaron","version":1,"text":)" + quoted(text) + "}}}";
}

std::string changeMessage(const std::string& uri, const std::string& text) {
  return R"({"jsonrpc":"2.0","method":"textDocument/didChange","params":{"textDocument":{"uri":")" + uri +
         R"(","version":2},"contentChanges":[{"text":)" + quoted(text) + "}]}}";
}

void initialize(lsp::Server& server) { server.handle(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{}})"); }

void BM_ExampleEdit(benchmark::State& state) {
  const std::string dir = QV_SOURCE_DIR "/example/";
  lsp::Server server;
  initialize(server);
  for (const char* f : {"resource.tmpl", "provider.tmpl", "resource_test.tmpl"})
    server.handle(openMessage("file://" + dir + f, slurp(dir + f)));
  const std::string change = changeMessage("file://" + dir + "resource.tmpl", slurp(dir + "resource.tmpl") + "\n");
  for (auto _ : state) benchmark::DoNotOptimize(server.handle(change));
}
BENCHMARK(BM_ExampleEdit)->Unit(benchmark::kMillisecond);

// Opens text as the example's resource.tmpl (provider.tmpl and resource_test.tmpl come from
// disk) and times one whole-text change, answered with its diagnostics, per iteration.
void editLoop(benchmark::State& state, const std::string& dir, const std::string& text) {
  lsp::Server server;
  initialize(server);
  const std::string uri = "file://" + dir + "resource.tmpl";
  server.handle(openMessage(uri, text));
  const std::string change = changeMessage(uri, text + "\n");
  for (auto _ : state) benchmark::DoNotOptimize(server.handle(change));
}

void BM_LargeTemplateEdit(benchmark::State& state) {
  const std::string dir = QV_SOURCE_DIR "/example/";
  std::string text;
  const std::string block = slurp(dir + "resource_test.tmpl");
  for (int i = 0; text.size() < static_cast<size_t>(state.range(0)); ++i)
    text += "{{define \"part" + std::to_string(i) + "\"}}" + block + "{{end}}\n";
  editLoop(state, dir, text);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_LargeTemplateEdit)->Arg(64 << 10)->Arg(256 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

// Edit to diagnostics on a template of 20,000 lines (the example's test template repeated in
// defines), as resource.tmpl of the example's folder; the target is at most 50 ms.
void BM_TwentyThousandLineEdit(benchmark::State& state) {
  const std::string dir = QV_SOURCE_DIR "/example/";
  const std::string block = slurp(dir + "resource_test.tmpl");
  const size_t blockLines = static_cast<size_t>(std::count(block.begin(), block.end(), '\n')) + 1;
  std::string text;
  size_t lines = 0;
  for (int i = 0; lines < 20000; ++i, lines += blockLines)
    text += "{{define \"part" + std::to_string(i) + "\"}}" + block + "{{end}}\n";
  editLoop(state, dir, text);
  state.counters["lines"] = static_cast<double>(lines);
}
BENCHMARK(BM_TwentyThousandLineEdit)->Unit(benchmark::kMillisecond);

// The preview of the bundled example (its manifest's first object type, all three templates
// open): the request alone, and an edit answered by its diagnostics and the new preview. The
// target for the preview is at most 20 ms.
void BM_ExamplePreview(benchmark::State& state) {
  const std::string dir = QV_SOURCE_DIR "/example/";
  lsp::Server server;
  initialize(server);
  for (const char* f : {"resource.tmpl", "provider.tmpl", "resource_test.tmpl"})
    server.handle(openMessage("file://" + dir + f, slurp(dir + f)));
  const std::string request = R"({"jsonrpc":"2.0","id":2,"method":"quilvaron/preview","params":{"uri":"file://)" + dir +
                              R"(resource.tmpl"}})";
  const std::string change = changeMessage("file://" + dir + "resource.tmpl", slurp(dir + "resource.tmpl") + "\n");
  const bool afterEdit = state.range(0) != 0;
  server.handle(request);  // from here on each edit is followed by the preview
  for (auto _ : state) benchmark::DoNotOptimize(server.handle(afterEdit ? change : request));
}
BENCHMARK(BM_ExamplePreview)->ArgName("edit")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

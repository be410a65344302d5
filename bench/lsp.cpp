// The language server's answer to an edit: the diagnostics for the bundled example's three
// templates after a change of one of them, and for one generator template of growing size
// (64 KB to 1 MB) whose two siblings are on disk (read once, at the first analysis, and not
// again for later edits). The time per edit should grow in step with the template's size.
#include <benchmark/benchmark.h>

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

void BM_LargeTemplateEdit(benchmark::State& state) {
  const std::string dir = QV_SOURCE_DIR "/example/";
  std::string text;
  const std::string block = slurp(dir + "resource_test.tmpl");
  for (int i = 0; text.size() < static_cast<size_t>(state.range(0)); ++i)
    text += "{{define \"part" + std::to_string(i) + "\"}}" + block + "{{end}}\n";
  lsp::Server server;
  initialize(server);
  // Opened as the example's resource.tmpl: provider.tmpl and resource_test.tmpl come from disk.
  const std::string uri = "file://" + dir + "resource.tmpl";
  server.handle(openMessage(uri, text));
  const std::string change = changeMessage(uri, text + "\n");
  for (auto _ : state) benchmark::DoNotOptimize(server.handle(change));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_LargeTemplateEdit)->Arg(64 << 10)->Arg(256 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

}  // namespace

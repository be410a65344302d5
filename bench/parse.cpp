// Parsing speed: a template set of about 10 MB (three files of typical generator
// templates: text, field actions, pipelines, conditionals, ranges and definitions).
#include <benchmark/benchmark.h>

#include <string>

#include "template/set.h"

namespace {

// Registered below under five names so that templates naming them parse; it accepts any arguments,
// leaves the result untouched and reports success.
bool stub(std::span<const quilvaron::tmpl::Value>, quilvaron::tmpl::Value&, std::string&) { return true; }

// Appends whole sections until the size reaches bytes, so a file ends just past the limit; each
// define name carries the tag and section index, e.g. "rowa0", so names differ within and across
// the three files.
std::string makeFile(size_t bytes, const std::string& tag) {
  std::string s;
  for (int i = 0; s.size() < bytes; ++i) {
    std::string n = tag + std::to_string(i);
    s += "// Code generated for {{.TfName}}; section " + n + ".\n";
    s += "package {{.Package}}\n\nimport (\n\t\"context\"\n\t\"fmt\"\n)\n\n";
    s += "{{define \"row" + n + "\"}}\t{{title .}}: {{printf \"%q\" (lower .)}},\n{{end}}\n";
    s += "func resource{{.StructName}}() *schema.Resource {\n";
    s += "\treturn &schema.Resource{\n{{- range $k, $v := .Fields}}\n";
    s += "\t\t\"{{$k}}\": {Type: schema.Type{{$v}}, Required: {{if eq $k $.TfID}}true{{else}}false{{end}}},\n";
    s += "{{- end}}\n\t}\n}\n";
    s += "{{with .KeyFields}}{{range $k, $v := .}}{{template \"row" + n + "\" $k}}{{end}}{{else}}// none{{end}}\n";
    s += "{{/* a comment that the parser skips */}}\n";
    s += "{{if and (isPresent .KeyFieldsBound) (ne .TfBoundID \"\")}}bound: {{.TfBoundID | printf \"%s\"}}{{end}}\n";
    // Number, hexadecimal, character and raw-string constants, so the lexer sees each literal
    // form.
    s += "{{- $n := len .Fields}}count {{$n}} {{1.5}} {{0x1F}} {{'x'}} {{`raw text`}}\n\n";
  }
  return s;
}

void BM_ParseSet(benchmark::State& state) {
  // About 3.5 MB each, roughly 10.5 MB in all, built once before timing.
  const std::string files[] = {makeFile(3500000, "a"), makeFile(3500000, "b"), makeFile(3500000, "c")};
  const char* names[] = {"resource.tmpl", "provider.tmpl", "resource_test.tmpl"};
  size_t total = 0;
  for (auto& f : files) total += f.size();
  for (auto _ : state) {
    // A fresh set each iteration, so registering the functions is timed along with parsing.
    quilvaron::tmpl::Set set;
    for (const char* fn : {"title", "lower", "neq", "isInt", "isPresent"})
      set.functions().add(quilvaron::tmpl::Function{fn, {quilvaron::tmpl::Param::Any}, false, stub});
    std::string err;
    for (int i = 0; i < 3; ++i)
      if (!set.parse(names[i], files[i], err)) state.SkipWithError(err.c_str());
    benchmark::DoNotOptimize(set.lookup(names[0]));
  }
  // Counts the bytes of all three files per iteration, giving parse throughput.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(total));
  state.counters["MB"] = static_cast<double>(total) / 1e6;
}
BENCHMARK(BM_ParseSet)->Unit(benchmark::kMillisecond);

}  // namespace

// Completion by where the cursor is: the names dot has there, the variables visible there, the
// file's templates in a template name, nothing in comments and strings; and, while the text
// does not parse, what the file's last parse told at the place the cursor's action maps to.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/lsp/json_quote.h"
#include "tools/lsp/server.h"

namespace {

using lsp_test::quotedJson;

struct Case {
  const char* uri;     // the file
  const char* parsed;  // a text that parses, opened first (null: none)
  const char* text;    // the text, "@" the cursor (one line)
  std::vector<std::string> offered, withheld;  // labels
};

std::string completionAt(const Case& c) {
  lsp::Server server;
  server.handle(R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{}})");
  std::string text = c.text;
  const size_t at = text.find('@');
  text.erase(at, 1);
  const std::string doc = R"({"textDocument":{"uri":")" + std::string(c.uri) + "\"";
  server.handle(R"({"jsonrpc":"2.0","method":"textDocument/didOpen","params":)" + doc +
                R"(,"languageId":"quilvaron","version":1,"text":)" + quotedJson(c.parsed ? c.parsed : text) + "}}}");
  if (c.parsed)
    server.handle(R"({"jsonrpc":"2.0","method":"textDocument/didChange","params":)" + doc +
                  R"(,"version":2},"contentChanges":[{"text":)" + quotedJson(text) + "}]}}");
  std::vector<std::string> out = server.handle(R"({"jsonrpc":"2.0","id":1,"method":"textDocument/completion","params":)" +
                                               doc + R"(},"position":{"line":0,"character":)" + std::to_string(at) + "}}}");
  return out.size() == 1 ? out[0] : "";
}

constexpr const char* kResource = "file:///w/resource.tmpl";

TEST(LspCompletion, OffersWhatStandsAtTheCursor) {
  const std::string field = R"("label":"TfName")", printf = R"("label":"printf")";
  const Case cases[] = {
      // dot: the record at the top, text inside with .BindingName and range .Fields; $ the record
      {kResource, nullptr, "{{.@}}", {R"("label":"TfName","kind":5,"detail":"text","documentation":"the schema's id")"}, {}},
      {kResource, nullptr, "{{with .BindingName}}{{.@}}{{end}}", {R"("items":[])"}, {}},
      {kResource, nullptr, "{{range .Fields}}{{.@}}{{end}}", {R"("items":[])"}, {}},
      {kResource, nullptr, "{{range .Fields}}{{$.@}}{{end}}", {field}, {}},
      {kResource, nullptr, "{{with .BindingName}}{{end}}{{.@}}", {field}, {}},
      {kResource, nullptr, "{{$x := .}}{{$x.@}}", {R"("items":[])"}, {}},
      // a JSON map of unknown keys is no record; a template nothing invokes may get the record
      {kResource, nullptr, R"({{define "d"}}{{.@}}{{end}}{{template "d" .KeyFields}})", {R"("items":[])"}, {}},
      {kResource, nullptr, R"({{define "d"}}{{.@}}{{end}})", {field}, {}},
      // a file alone gets data of unknown shape
      {"file:///w/page.tmpl", nullptr, "{{.@}}", {R"("items":[])"}, {}},
      // variables: declared before, in no ended control, in the same template
      {kResource, nullptr, "{{$a := 1}}{{with .TfName}}{{$b := 2}}{{end}}{{range $i, $e := .Fields}}{{$@}}{{end}}",
       {R"("label":"$a")", R"("label":"$i")", R"("label":"$e")", R"("label":"$")"}, {R"("label":"$b")"}},
      {kResource, nullptr, R"({{$a := 1}}{{define "d"}}{{$@}}{{end}})", {R"("label":"$")"}, {R"("label":"$a")"}},
      {kResource, nullptr, "{{$@}}{{$late := 1}}", {R"("label":"$")"}, {R"("label":"$late")"}},
      // comments and strings: nothing, but template names right after template or block
      {kResource, nullptr, "{{/* {{.@ */}}", {R"("items":[])"}, {}},
      {kResource, nullptr, R"({{printf "%s @" .TfName}})", {R"("items":[])"}, {}},
      {kResource, nullptr, R"({{template "d" (printf "@")}}{{define "d"}}{{end}})", {R"("items":[])"}, {}},
      {kResource, nullptr, R"({{template "@"}}{{define "d"}}{{end}})", {R"("label":"d","kind":9)", R"("label":"resource.tmpl")"}, {}},
      {kResource, nullptr, R"({{block "@" .}}{{end}}{{define "d"}}{{end}})", {R"("label":"d","kind":9)"}, {}},
      {kResource, nullptr, "{{ @}}", {printf, R"("label":"range","kind":14)"}, {}},
      // a text that does not parse: the last parse at the place the cursor's action maps to
      {kResource, "{{$a := 1}}{{with .TfName}}{{$b := 2}}{{end}}", "{{$a := 1}}{{with .TfName}}{{$b := 2}}{{end}}{{$na@",
       {R"("label":"$a")"}, {R"("label":"$b")"}},
      {kResource, "{{$a := 1}}{{with .TfName}}{{$b := 2}}{{end}}", "{{$a := 1}}{{with .TfName}}{{$@{{$b := 2}}{{end}}",
       {R"("label":"$a")"}, {R"("label":"$b")"}},
      {kResource, "{{with .BindingName}}{{end}}", "{{with .BindingName}}{{.@{{end}}", {R"("items":[])"}, {}},
      {kResource, "{{with .BindingName}}{{end}}", "{{.@{{with .BindingName}}{{end}}", {field}, {}},
      {kResource, "{{with .BindingName}}{{end}}x", "{{with .BindingName}}{{end}}{{.@ x", {field}, {}},
      {kResource, "x", R"({{define "mine"}}{{end}}{{template "@)", {R"("label":"mine")"}, {}},
      // a with or range the change opened: its dot is not known, $ still is
      {kResource, "x", "x{{with .BindingName}}{{.@", {R"("items":[])"}, {}},
      {kResource, "x", "x{{range .Fields}}{{$.@", {field}, {}},
      {kResource, "{{with .TfName}}{{end}}", "{{with .KeyFields}}{{.@{{end}}", {R"("items":[])"}, {}},
      {kResource, nullptr, R"({{define "mine"}}{{if}}{{end}}{{template "@)", {R"("label":"mine")"}, {}},
  };
  for (const Case& c : cases) {
    const std::string reply = completionAt(c);
    for (const std::string& e : c.offered) EXPECT_NE(reply.find(e), std::string::npos) << c.text << "\n" << reply;
    for (const std::string& e : c.withheld) EXPECT_EQ(reply.find(e), std::string::npos) << c.text << "\n" << reply;
  }
}

}  // namespace

// The language server's parse diagnostics: the error's range and the places its hints point
// to (related information), taken from the error and its hints as the engine gives them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/lsp/server.h"

namespace {

std::vector<std::string> openDocument(lsp::Server& server, const std::string& text) {
  EXPECT_EQ(server.handle(R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{}})").size(), 1u);
  std::string quoted;
  for (char c : text) {
    if (c == '"' || c == '\\') quoted += '\\';
    if (c == '\n') quoted += "\\n";
    else quoted += c;
  }
  return server.handle(R"({"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":{"uri":"file:///w/t.tmpl",)"
                       R"("languageId":"quilvaron","version":1,"text":")" + quoted + "\"}}}");
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(LspParsePlaces, ErrorRangeStartsAtItsColumn) {
  lsp::Server server;
  std::vector<std::string> out = openDocument(server, "x\n  {{if}}{{end}}");  // the "}}" missing a value
  ASSERT_EQ(out.size(), 1u);
  EXPECT_TRUE(has(out[0], R"("range":{"start":{"line":1,"character":6})")) << out[0];
}

TEST(LspParsePlaces, RelatedInformationIsWhereTheHintPoints) {
  // The template's name looks like a place in this file: only the place the hint names counts.
  lsp::Server server;
  std::vector<std::string> out =
      openDocument(server, "{{define \"t.tmpl:2:1\"}}a{{end}}\n{{define \"t.tmpl:2:1\"}}b{{end}}");
  ASSERT_EQ(out.size(), 1u);
  EXPECT_TRUE(has(out[0], R"("relatedInformation":[{"location":{"uri":"file:///w/t.tmpl","range":{"start":{"line":0,"character":0})"))
      << out[0];
  EXPECT_FALSE(has(out[0], R"("start":{"line":1,"character":1})")) << out[0];
}

}  // namespace

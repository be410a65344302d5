// The requests beyond hover, completion and definition: quick fixes, references, highlights
// and renames of templates and variables, folding, the symbol tree, signature help and
// semantic tokens, each through the server as a client sends them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/lsp/protocol.h"
#include "tools/lsp/server.h"

namespace {

std::string json(const std::string& s) {
  std::string out;
  lsp::appendJsonString(out, s);
  return out;
}

// Texts joined by appending (no temporaries inserted at the front).
template <class... Parts>
std::string cat(const Parts&... parts) {
  std::string s;
  (s.append(parts), ...);
  return s;
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string range(int l1, int c1, int l2, int c2) {
  return cat(std::string_view(R"("range":{"start":{"line":)"), std::to_string(l1), std::string_view(R"(,"character":)"),
             std::to_string(c1), std::string_view(R"(},"end":{"line":)"), std::to_string(l2),
             std::string_view(R"(,"character":)"), std::to_string(c2), std::string_view("}}"));
}

class LspFeatures : public ::testing::Test {
 protected:
  void SetUp() override { server_.handle(R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{}})"); }

  void open(const std::string& uri, const std::string& text) {
    server_.handle(R"({"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":{"uri":")" + uri +
                   R"(","languageId":"quilvaron","version":1,"text":)" + json(text) + "}}}");
  }
  std::string request(const std::string& method, const std::string& uri, const std::string& params = "") {
    std::vector<std::string> out = server_.handle(R"({"jsonrpc":"2.0","id":5,"method":")" + method +
                                                  R"(","params":{"textDocument":{"uri":")" + uri + "\"}" + params + "}}");
    return out.size() == 1 ? out[0] : cat(std::to_string(out.size()), " messages");
  }
  std::string at(const std::string& method, const std::string& uri, int line, int character, const std::string& more = "") {
    return request(method, uri,
                   R"(,"position":{"line":)" + std::to_string(line) + R"(,"character":)" + std::to_string(character) + "}" + more);
  }
  std::string actions(const std::string& uri, int line) {
    const std::string l = std::to_string(line);
    return request("textDocument/codeAction", uri,
                   R"(,"range":{"start":{"line":)" + l + R"(,"character":0},"end":{"line":)" + l +
                       R"(,"character":0}},"context":{"diagnostics":[]})");
  }

  lsp::Server server_;
};

TEST_F(LspFeatures, QuickFixesMakeTheEditTheirWordsDescribe) {
  struct Case {
    std::string uri, text;
    int line;
    std::string edit;  // the one edit expected, or empty for no action at all
  };
  const Case cases[] = {
      // parse errors: one close name for a function or variable; {{end}}s at the end
      {"file:///a/t.tmpl", "x\n{{.s | titel}}", 1, range(1, 7, 1, 12) + R"(,"newText":"title")"},
      {"file:///a/t.tmpl", "{{$abc := 1}}{{$abd}}", 0, range(0, 15, 0, 19) + R"(,"newText":"$abc")"},
      {"file:///a/t.tmpl", "{{if .s}}{{range .s}}\n", 1, range(1, 0, 1, 0) + R"(,"newText":"{{end}}{{end}}")"},
      {"file:///a/t.tmpl", "{{if .s}}{{/* x\n", 1, ""},  // an unclosed comment is no missing {{end}}
      // findings: a close field, a close template name, a whole number compared with JSON
      {"file:///g/resource.tmpl", "A {{lower .Pakage}}", 0, range(0, 11, 0, 17) + R"(,"newText":"Package")"},
      {"file:///g/resource.tmpl", "{{define \"helper\"}}{{end}}{{template \"helpr\" .}}", 0,
       range(0, 37, 0, 44) + R"(,"newText":"\"helper\"")"},
      {"file:///g/resource.tmpl", "{{$p := .KeyFields.port}}{{if eq $p 80}}{{end}}", 0,
       range(0, 36, 0, 38) + R"(,"newText":"80.0")"},
      {"file:///g/resource.tmpl", "{{if eq .KeyFields.port -3}}{{end}}", 0, range(0, 24, 0, 26) + R"(,"newText":"-3.0")"},
      // = for a variable declared again inside a loop; the verb for a printf operand's kind
      {"file:///a/t.tmpl", "{{$x := 0}}{{range .L}}\n{{$x := 1}}{{end}}{{$x}}", 1, range(1, 5, 1, 7) + R"(,"newText":"=")"},
      {"file:///a/t.tmpl", "{{printf \"%s|%-4d\" 1 \"a\"}}", 0, range(0, 11, 0, 12) + R"(,"newText":"d")"},
      {"file:///a/t.tmpl", "{{printf \"%s|%-4d\" 1 \"a\"}}", 0, range(0, 16, 0, 17) + R"(,"newText":"s")"},
      // not certain: two whole numbers, the integer compared is not the constant (the edit
      // would not mend it), or no finding on the lines asked about
      {"file:///g/resource.tmpl", "{{if eq .KeyFields.port 80 443}}{{end}}", 0, ""},
      {"file:///g/resource.tmpl", "{{.TfName}}\n{{.Pakage}}", 0, ""},
      {"file:///g/resource.tmpl", "{{$p := .KeyFields.port}}{{if eq (len \"ab\") $p 80}}{{end}}", 0, ""},
      // a format whose directives cannot be told apart without decoding it, or that several
      // verbs fit (a double)
      {"file:///a/t.tmpl", "{{printf \"\\x25d %d\" \"a\"}}", 0, ""},
      {"file:///a/t.tmpl", "{{printf \"%[1]d\" \"a\"}}", 0, ""},
      {"file:///a/t.tmpl", "{{printf \"%d\" 1.5}}", 0, ""},
  };
  for (const Case& c : cases) {
    open(c.uri, c.text);
    const std::string reply = actions(c.uri, c.line);
    if (c.edit.empty()) {
      EXPECT_TRUE(has(reply, R"("result":[])")) << c.text << "\n" << reply;
    } else {
      EXPECT_TRUE(has(reply, R"("kind":"quickfix")")) << c.text << "\n" << reply;
      EXPECT_TRUE(has(reply, "\"changes\":{\"" + c.uri + "\":[{" + c.edit + "}]}")) << c.text << "\n" << reply;
    }
  }
  // An edit that the words describe but that may not be what was meant is offered, not preferred.
  open("file:///a/t.tmpl", "{{printf \"%.2f\" \"a\"}}");
  const std::string reply = actions("file:///a/t.tmpl", 0);
  EXPECT_TRUE(has(reply, R"("isPreferred":false)")) << reply;
  EXPECT_TRUE(has(reply, range(0, 13, 0, 14) + R"(,"newText":"s")")) << reply;
}

TEST_F(LspFeatures, VariablesResolveByScopeAndTemplatesAcrossFiles) {
  // $x is declared twice: the inner one inside the if hides the outer one up to its {{end}}
  // (else branch included); the last use reads the outer one again.
  const std::string uri = "file:///v/t.tmpl";
  open(uri, "{{$x := 1}}{{if .}}{{$x := 2}}{{$x}}{{else}}{{$x}}{{end}}{{$x}}");
  // From the outer declaration: itself and the last use.
  std::string refs = at("textDocument/references", uri, 0, 3, R"(,"context":{"includeDeclaration":true})");
  EXPECT_TRUE(has(refs, range(0, 2, 0, 4))) << refs;
  EXPECT_TRUE(has(refs, range(0, 59, 0, 61))) << refs;
  EXPECT_FALSE(has(refs, range(0, 32, 0, 34))) << refs;
  // The inner one's highlights: its declaration written, two uses read.
  std::string marks = at("textDocument/documentHighlight", uri, 0, 33);
  EXPECT_TRUE(has(marks, range(0, 21, 0, 23) + R"(,"kind":3)")) << marks;
  EXPECT_TRUE(has(marks, range(0, 32, 0, 34) + R"(,"kind":2)")) << marks;
  EXPECT_TRUE(has(marks, range(0, 46, 0, 48) + R"(,"kind":2)")) << marks;
  EXPECT_FALSE(has(marks, range(0, 59, 0, 61))) << marks;
  std::string renamed = at("textDocument/rename", uri, 0, 59, R"(,"newName":"outer")");
  EXPECT_TRUE(has(renamed, cat("{", range(0, 2, 0, 4), R"(,"newText":"$outer"},{)", range(0, 59, 0, 61)))) << renamed;
  EXPECT_FALSE(has(renamed, range(0, 21, 0, 23))) << renamed;
  // Refused: a name the template declares already, and no variable name.
  EXPECT_TRUE(has(at("textDocument/rename", uri, 0, 3, R"(,"newName":"$x")"), R"("error":{"code":-32803)"));
  EXPECT_TRUE(has(at("textDocument/rename", uri, 0, 3, R"(,"newName":"a b")"), R"("error":{"code":-32803)"));

  // A template defined in one file and invoked from another of the group.
  open("file:///g/provider.tmpl", "{{define \"helper\"}}x{{end}}");
  open("file:///g/resource.tmpl", "{{template \"helper\" .}}\n{{block \"b\" .}}{{template \"helper\"}}{{end}}");
  std::string edit = at("textDocument/rename", "file:///g/resource.tmpl", 0, 13, R"(,"newName":"aid")");
  EXPECT_TRUE(has(edit, cat(R"("file:///g/provider.tmpl":[{)", range(0, 10, 0, 16), R"(,"newText":"aid"}])"))) << edit;
  EXPECT_TRUE(has(edit, cat(R"("file:///g/resource.tmpl":[{)", range(0, 12, 0, 18), R"(,"newText":"aid"},{)",
                                range(1, 27, 1, 33)))) << edit;
  EXPECT_TRUE(has(at("textDocument/prepareRename", "file:///g/resource.tmpl", 0, 13), range(0, 12, 0, 18).substr(8)));
  // A file's own template is renamed only with the file; a name taken is refused.
  open("file:///g/resource_test.tmpl", "{{template \"provider.tmpl\"}}");
  EXPECT_TRUE(has(at("textDocument/prepareRename", "file:///g/resource_test.tmpl", 0, 14), R"("result":null)"));
  EXPECT_TRUE(has(at("textDocument/rename", "file:///g/resource.tmpl", 0, 13, R"(,"newName":"b")"), R"("error")"));
}

TEST_F(LspFeatures, OutlineFoldsAndNestsEvenWhileTheFileDoesNotParse) {
  const std::string uri = "file:///o/t.tmpl";
  open(uri, "{{define \"a\"}}\n{{if .}}\n1\n{{else}}\n2\n{{end}}\n{{block \"b\" .}}\nx\n{{end}}\n{{end}}\n"
            "{{/* one\ntwo */}}\n{{define \"c\"}}\n{{.X}}\n{{if .Y}}\n");  // the last if never closes
  std::string folds = request("textDocument/foldingRange", uri);
  for (const char* f : {R"({"startLine":0,"endLine":8})", R"({"startLine":1,"endLine":2})", R"({"startLine":3,"endLine":4})",
                        R"({"startLine":6,"endLine":7})", R"({"startLine":10,"endLine":11,"kind":"comment"})",
                        R"({"startLine":12,"endLine":15})"})
    EXPECT_TRUE(has(folds, f)) << f << "\n" << folds;
  std::string tree = request("textDocument/documentSymbol", uri);
  EXPECT_TRUE(has(tree, cat(R"({"name":"a","kind":12,"detail":"define",)", range(0, 0, 9, 7),
                          R"(,"selectionRange":{"start":{"line":0,"character":9})")))
      << tree;
  EXPECT_TRUE(has(tree, R"("children":[{"name":"b","kind":12,"detail":"block")")) << tree;
  EXPECT_TRUE(has(tree, R"("children":[]}]},{"name":"c")")) << tree;  // b inside a, then c beside a
  std::string found = server_.handle(R"({"jsonrpc":"2.0","id":9,"method":"workspace/symbol","params":{"query":"B"}})")[0];
  EXPECT_TRUE(has(found, R"([{"name":"b","kind":12,"location":{"uri":"file:///o/t.tmpl")")) << found;
  EXPECT_FALSE(has(found, R"("name":"a")")) << found;
}

TEST_F(LspFeatures, SignatureHelpFollowsTheInnermostCall) {
  const std::string uri = "file:///s/t.tmpl";
  open(uri, "{{if eq .A (printf \"%d (x\" 1) }}{{.B | title }}{{/* lower  */}}{{$v := neq 1 }}");
  struct Case {
    int character;
    std::string expected;
  };
  const Case cases[] = {
      {8, R"("label":"eq two or more values")"},  // inside ".A": the first argument, typed
      {11, R"("activeParameter":1)"},
      {19, R"("label":"printf a format text, then any values")"},
      {27, R"("activeParameter":1)"},  // after the format, a space typed
      {30, R"("label":"eq two or more values","documentation":"result: true when the first equals any other"}],"activeSignature":0,"activeParameter":2)"},
      {46, R"("label":"title one text")"},
      {60, R"("result":null)"},  // in a comment
      {76, R"("label":"neq two values")"},
  };
  for (const Case& c : cases) {
    std::string reply = at("textDocument/signatureHelp", uri, 0, c.character);
    EXPECT_TRUE(has(reply, c.expected)) << c.character << "\n" << reply;
  }
}

TEST_F(LspFeatures, SemanticTokensAreSortedAndOneLineEach) {
  const std::string uri = "file:///s/t.tmpl";
  open(uri, "{{if .X}}{{/* a\nb */}}{{end}}{{$v := lower \"s\"}}");
  std::string reply = request("textDocument/semanticTokens/full", uri);
  // keyword if; field X; comment on line 0 and on line 1; keyword end; variable (declared),
  // function, string.
  EXPECT_TRUE(has(reply, R"("data":[0,2,2,0,0,0,4,1,3,0,0,3,6,5,0,1,0,6,5,0,0,8,3,0,0,0,7,2,2,1,0,6,5,1,0,0,6,3,4,0])"))
      << reply;
}

}  // namespace

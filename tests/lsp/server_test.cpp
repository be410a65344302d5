// The language server: requests and notifications in, responses and diagnostics out, in
// process; the wire (framing, a bad header, the end of input) through the built program.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "tests/lsp/json_quote.h"
#include "tests/program_run.h"
#include "tools/lsp/protocol.h"
#include "tools/lsp/server.h"

namespace {

using lsp_test::quotedJson;

class Lsp : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(send(R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{}})").size(), 1u); }

  std::vector<std::string> send(const std::string& body) { return server_.handle(body); }
  std::vector<std::string> open(const std::string& uri, const std::string& text) {
    return send(R"({"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":{"uri":")" + uri +
                R"(","languageId":"quilvaron","version":1,"text":)" + quotedJson(text) + "}}}");
  }
  std::string at(const std::string& method, const std::string& uri, int line, int character, const std::string& extra = "") {
    std::vector<std::string> out =
        send(R"({"jsonrpc":"2.0","id":7,"method":")" + method + R"(","params":{"textDocument":{"uri":")" + uri +
             R"("},"position":{"line":)" + std::to_string(line) + R"(,"character":)" + std::to_string(character) + "}" +
             extra + "}}");
    return out.size() == 1 ? out[0] : "<" + std::to_string(out.size()) + " messages>";
  }

  lsp::Server server_{"file:///doc/checks.md"};
};

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST_F(Lsp, LoneFileGetsParseErrorsWithHintsAndFindings) {
  // A parse error: its line, its hint, and the place the hint names as related information.
  std::vector<std::string> out = open("file:///w/t.tmpl", "{{if .X}}\nabc");
  ASSERT_EQ(out.size(), 1u);
  EXPECT_TRUE(has(out[0], R"("method":"textDocument/publishDiagnostics")")) << out[0];
  EXPECT_TRUE(has(out[0], R"("code":"parse")")) << out[0];
  EXPECT_TRUE(has(out[0], "unexpected EOF")) << out[0];
  EXPECT_TRUE(has(out[0], R"("relatedInformation":[{"location":{"uri":"file:///w/t.tmpl","range":{"start":{"line":0,"character":0})"))
      << out[0];

  // A change mends it; a finding of the checks comes with its name and its documentation.
  out = send(R"({"jsonrpc":"2.0","method":"textDocument/didChange","params":{"textDocument":{"uri":"file:///w/t.tmpl","version":2},)"
             R"("contentChanges":[{"text":"{{printf \"%d\" \"x\"}} {{template \"nosuch\"}}"}]}})");
  ASSERT_EQ(out.size(), 1u);
  EXPECT_FALSE(has(out[0], R"("code":"parse")")) << out[0];
  EXPECT_TRUE(has(out[0], R"("code":"printf-verb")")) << out[0];
  EXPECT_TRUE(has(out[0], R"("href":"file:///doc/checks.md#printf-verb")")) << out[0];
  EXPECT_TRUE(has(out[0], R"("severity":1)")) << out[0];
  EXPECT_TRUE(has(out[0], "nosuch")) << out[0];

  // Closing clears the diagnostics.
  out = send(R"({"jsonrpc":"2.0","method":"textDocument/didClose","params":{"textDocument":{"uri":"file:///w/t.tmpl"}}})");
  ASSERT_EQ(out.size(), 1u);
  EXPECT_TRUE(has(out[0], R"("diagnostics":[])")) << out[0];
}

TEST_F(Lsp, GeneratorTemplatesAreOneSetWithTheRecord) {
  // Two of the three files open; the third is not on disk. A misspelled record field is an
  // error in resource.tmpl; provider.tmpl defines the helper resource.tmpl calls.
  open("file:///nowhere/provider.tmpl", "{{define \"helper\"}}{{$x := .Package}}{{$x}}{{end}}");
  std::vector<std::string> out = open("file:///nowhere/resource.tmpl", "A {{.TfNmae}}\n{{template \"helper\" .}} {{lower .TfName}}");
  ASSERT_EQ(out.size(), 2u);  // both open files of the group
  std::string resource = has(out[0], "resource.tmpl\",\"diagnostics") ? out[0] : out[1];
  EXPECT_TRUE(has(resource, R"("code":"unknown-field")")) << resource;
  EXPECT_TRUE(has(resource, R"("range":{"start":{"line":0,"character":4},"end":{"line":0,"character":11}})")) << resource;
  EXPECT_FALSE(has(resource, "\"helper\"")) << resource;  // the helper is found in the other file

  const std::string uri = "file:///nowhere/resource.tmpl";
  struct Case {
    std::string method;
    int line, character;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      // hover: a record field, a function, a template name
      {"textDocument/hover", 0, 6, {"field or key `TfNmae`", "\"range\":{\"start\":{\"line\":0,\"character\":5}"}},
      {"textDocument/hover", 1, 33, {"record field `TfName` (text): the schema's id"}},
      {"textDocument/hover", 1, 30, {"function `lower`", "the text in lower case"}},
      {"textDocument/hover", 1, 13, {"template `helper`, defined in provider.tmpl on line 1"}},
      // definition: across files
      {"textDocument/definition", 1, 13, {R"({"uri":"file:///nowhere/provider.tmpl","range":{"start":{"line":0,"character":9},"end":{"line":0,"character":17}}})"}},
      // completion: record fields after a dot, functions inside an action, template names in a string
      {"textDocument/completion", 0, 5, {R"("label":"TfName","kind":5,"detail":"text")", R"("label":"KeyFields")"}},
      {"textDocument/completion", 1, 26, {R"("label":"printf","kind":3)", R"("label":"isPresent")", R"("label":"range","kind":14)"}},
      {"textDocument/completion", 1, 13, {R"("label":"helper","kind":9)", R"("label":"provider.tmpl")"}},
      {"textDocument/completion", 0, 1, {R"("items":[])"}},  // plain text: nothing
      // references of a template name, with its definition
      {"textDocument/references", 1, 13, {"file:///nowhere/resource.tmpl", "file:///nowhere/provider.tmpl"}},
  };
  for (const Case& c : cases) {
    std::string reply = at(c.method, uri, c.line, c.character,
                           c.method == "textDocument/references" ? R"(,"context":{"includeDeclaration":true})" : "");
    EXPECT_TRUE(has(reply, R"("id":7,"result":)")) << reply;
    for (const std::string& e : c.expected)
      EXPECT_TRUE(has(reply, e)) << c.method << " " << c.line << ":" << c.character << "\n" << reply;
  }

  // In the other file: a variable's hover and definition, and the document's symbols.
  const std::string provider = "file:///nowhere/provider.tmpl";
  std::string reply = at("textDocument/hover", provider, 0, 40);
  EXPECT_TRUE(has(reply, "variable `$x`, declared on line 1")) << reply;
  reply = at("textDocument/definition", provider, 0, 40);
  EXPECT_TRUE(has(reply, R"("range":{"start":{"line":0,"character":21},"end":{"line":0,"character":23}})")) << reply;
  std::vector<std::string> symbols =
      send(R"({"jsonrpc":"2.0","id":8,"method":"textDocument/documentSymbol","params":{"textDocument":{"uri":")" + provider + "\"}}}");
  ASSERT_EQ(symbols.size(), 1u);
  EXPECT_TRUE(has(symbols[0], R"("result":[{"name":"helper","kind":12)")) << symbols[0];
}

TEST_F(Lsp, SiblingsOnDiskAreReadOnceAndUnsavedTextWins) {
  testing_support::WorkDir work;
  ASSERT_TRUE(work.ok());
  work.write("provider.tmpl", "{{define \"helper\"}}x{{end}}");
  const std::string folder = "file://" + work.dir() + "/";
  std::vector<std::string> out = open(folder + "resource.tmpl", "{{template \"helper\" .}}");
  ASSERT_EQ(out.size(), 1u);
  EXPECT_FALSE(has(out[0], "undefined-template")) << out[0];
  // Gone from disk: later edits still use the text read at the first analysis.
  std::filesystem::remove(work.path("provider.tmpl"));
  out = send(R"({"jsonrpc":"2.0","method":"textDocument/didChange","params":{"textDocument":{"uri":")" + folder +
             R"(resource.tmpl"},"contentChanges":[{"text":"{{template \"helper\" .}} "}]}})");
  ASSERT_EQ(out.size(), 1u);
  EXPECT_FALSE(has(out[0], "undefined-template")) << out[0];
  // An open sibling's unsaved text replaces the file's.
  out = open(folder + "provider.tmpl", "{{define \"other\"}}{{end}}");
  ASSERT_EQ(out.size(), 2u);
  EXPECT_TRUE(has(out[0] + out[1], "undefined-template")) << out[0] << out[1];
}

TEST_F(Lsp, PositionsCountUtf16Units) {
  // "é" is one unit, "𝄞" two: the field after them starts at character 6.
  open("file:///w/u.tmpl", "\xC3\xA9\xF0\x9D\x84\x9E {{printf \"%d\" \"x\"}}");
  std::string hover = at("textDocument/hover", "file:///w/u.tmpl", 0, 7);
  EXPECT_TRUE(has(hover, R"("range":{"start":{"line":0,"character":6},"end":{"line":0,"character":12}})")) << hover;
  hover = at("textDocument/hover", "file:///w/u.tmpl", 0, 15);
  EXPECT_TRUE(has(hover, "printf verb `%d`")) << hover;
}

TEST_F(Lsp, DiagnosticsStopAtAThousandAndSayHowManyMore) {
  // 1,005 misspelled fields, one a line: the first 1,000 are published, then one diagnostic
  // where the 1,001st stands says how many were left out.
  std::string text;
  for (int i = 0; i < 1005; ++i) text += "{{.TfNmae}}\n";
  std::vector<std::string> out = open("file:///nowhere/resource.tmpl", text);
  ASSERT_EQ(out.size(), 1u);
  size_t findings = 0;
  for (size_t at = out[0].find(R"("code":"unknown-field")"); at != std::string::npos;
       at = out[0].find(R"("code":"unknown-field")", at + 1))
    ++findings;
  EXPECT_EQ(findings, 1000u);
  EXPECT_TRUE(has(out[0], R"({"range":{"start":{"line":999,"character":2},"end":{"line":999,"character":9}})")) << out[0].substr(0, 300);
  EXPECT_TRUE(has(out[0], R"({"range":{"start":{"line":1000,"character":2},"end":{"line":1000,"character":2}},"severity":3,)"
                          R"("source":"quilvaron","code":"more","message":"and 5 more"}]})"))
      << out[0].substr(out[0].size() - 300);
  // The analysis is kept: a hover at the end of the document is answered from it.
  EXPECT_TRUE(has(at("textDocument/hover", "file:///nowhere/resource.tmpl", 1004, 4), "field or key `TfNmae`"));
}

TEST_F(Lsp, DiagnosticsOfAHugeDocumentSayAndMore) {
  // Past ten thousand findings the check stops: the count left out is no longer known.
  std::string text;
  for (int i = 0; i < 10005; ++i) text += "{{.TfNmae}}\n";
  std::vector<std::string> out = open("file:///nowhere/resource.tmpl", text);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_TRUE(has(out[0], R"({"range":{"start":{"line":1000,"character":2},"end":{"line":1000,"character":2}},"severity":3,)"
                          R"("source":"quilvaron","code":"more","message":"and more"}]})"))
      << out[0].substr(out[0].size() - 300);
}

TEST(LspPositions, AnswersDoNotDependOnTheOrderOfQuestions) {
  // Positions resumes from its last answers on the same line: asked in any order, it must
  // give what counting from the line's start gives. "é" is one unit, "𝄞" two, a stray
  // continuation byte none after a lead byte's count.
  const std::string text = "a\xC3\xA9" "b\xF0\x9D\x84\x9E c\n\nxy\x80" "z\n";
  struct Case {
    size_t offset, line, character;
  };
  const Case cases[] = {{0, 0, 0}, {1, 0, 1}, {3, 0, 2}, {4, 0, 3}, {8, 0, 5}, {10, 0, 7}, {11, 1, 0},
                        {12, 2, 0}, {14, 2, 2}, {15, 2, 2}, {16, 2, 3}, {17, 3, 0}, {99, 3, 0}};
  const size_t orders[][13] = {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
                               {12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0},
                               {5, 2, 4, 3, 10, 8, 9, 0, 6, 1, 12, 7, 11}};
  for (const auto& order : orders) {
    lsp::Positions positions(text);
    for (size_t i : order) {
      lsp::Position p = positions.position(text, cases[i].offset);
      EXPECT_EQ(p.line, cases[i].line) << "offset " << cases[i].offset;
      EXPECT_EQ(p.character, cases[i].character) << "offset " << cases[i].offset;
    }
  }
  // And back: a place past its line's end stops at the line's end; a line past the last is the end.
  lsp::Positions positions(text);
  EXPECT_EQ(positions.offset(text, 0, 5), 8u);
  EXPECT_EQ(positions.offset(text, 0, 100), 10u);
  EXPECT_EQ(positions.offset(text, 7, 0), text.size());
  EXPECT_EQ(positions.offsetOfLine(3, 1), 13u);
  EXPECT_EQ(positions.offsetOfLine(3, 50), 16u);
}

TEST_F(Lsp, BadMessagesGetTheProtocolsErrors) {
  struct Case {
    std::string body, expected;
  };
  const Case cases[] = {
      {"{not json", R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,)"},
      {"[1,2]", R"("error":{"code":-32600,)"},
      {R"({"jsonrpc":"2.0","id":"s","method":"nosuch"})", R"({"jsonrpc":"2.0","id":"s","error":{"code":-32601,)"},
      {R"({"jsonrpc":"2.0","id":3,"method":"textDocument/hover","params":{"textDocument":{"uri":"file:///closed"},"position":{"line":0,"character":0}}})",
       R"({"jsonrpc":"2.0","id":3,"result":null})"},
      {R"({"jsonrpc":"2.0","id":4,"method":"textDocument/hover","params":{"textDocument":{"uri":7},"position":"x"}})",
       R"({"jsonrpc":"2.0","id":4,"result":null})"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> out = send(c.body);
    ASSERT_EQ(out.size(), 1u) << c.body;
    EXPECT_TRUE(has(out[0], c.expected)) << c.body << "\n" << out[0];
  }
  // Notifications nobody knows, and replies from the client, get no answer.
  EXPECT_TRUE(send(R"({"jsonrpc":"2.0","method":"$/cancelRequest","params":{"id":1}})").empty());
  EXPECT_TRUE(send(R"({"jsonrpc":"2.0","id":1,"result":null})").empty());

  lsp::Server fresh;
  std::vector<std::string> out = fresh.handle(R"({"jsonrpc":"2.0","id":1,"method":"textDocument/hover","params":{}})");
  ASSERT_EQ(out.size(), 1u);
  EXPECT_TRUE(has(out[0], R"("code":-32002)")) << out[0];
}

TEST_F(Lsp, RepliesCarryTheIdAsTheClientWroteIt) {
  // Every kind of JSON value, numbers no double holds exactly, escapes the decoder would
  // change, white space inside: the reply's id is the same text. Bytes that are not UTF-8
  // become U+FFFD, so the reply stays JSON; a repeated id is the last, as decoded.
  struct Case {
    std::string sent, echoed;
  };
  const Case cases[] = {
      {"7", "7"},
      {"-0", "-0"},
      {"2.5", "2.5"},
      {"9007199254740993", "9007199254740993"},
      {"123456789012345678901234567890", "123456789012345678901234567890"},
      {"1E+2", "1E+2"},
      {R"("s")", R"("s")"},
      {R"("\ud800")", R"("\ud800")"},
      {R"("\u00e9\/\n")", R"("\u00e9\/\n")"},
      {"\"\xC3\xA9\"", "\"\xC3\xA9\""},
      {"\"\xFF\"", "\"\xEF\xBF\xBD\""},
      {"true", "true"},
      {"false", "false"},
      {"null", "null"},
      {"{ \"a\" : [1, {}] }", "{ \"a\" : [1, {}] }"},
      {"[]", "[]"},
      {R"(1,"id":"last")", R"("last")"},
  };
  for (const Case& c : cases) {
    const std::string hover = R"("method":"textDocument/hover","params":{"textDocument":{"uri":"file:///closed"},"position":{"line":0,"character":0}}})";
    std::vector<std::string> out = send(R"({"jsonrpc":"2.0","id": )" + c.sent + " ," + hover);
    ASSERT_EQ(out.size(), 1u) << c.sent;
    EXPECT_EQ(out[0], R"({"jsonrpc":"2.0","id":)" + c.echoed + R"(,"result":null})") << c.sent;
    out = send(R"({"id":)" + c.sent + R"(,"jsonrpc":"2.0","method":"nosuch"})");
    ASSERT_EQ(out.size(), 1u) << c.sent;
    EXPECT_TRUE(has(out[0], R"({"jsonrpc":"2.0","id":)" + c.echoed + R"(,"error":{"code":-32601,)")) << out[0];
  }
  // No id: a notification, not answered.
  EXPECT_TRUE(send(R"({"jsonrpc":"2.0","method":"nosuch"})").empty());
}

TEST(LspReader, ContentLengthsOfAnySize) {
  // Lengths past what can be kept, past what 64 bits hold, and not numbers: each header is
  // refused (a body over the limit is read and dropped) and the message after it still read.
  const std::string next = "Content-Length: 2\r\n\r\n{}";
  struct Case {
    std::string header;
    bool readsNext;
  };
  const Case cases[] = {
      {"Content-Length: 9223372036854775808", true}, {"Content-Length: 18446744073709551616", true},
      {"Content-Length: 99999999999999999999999999", true}, {"Content-Length: 1000000000000", true},
      {"Content-Length: -1", true}, {"Content-Length: +2", true}, {"Content-Length: 1e3", true},
      {"Content-Length:", true}, {"Content-Length: 999999999999", false},  // waits for its body
  };
  for (const Case& c : cases) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const std::string input = c.header + "\r\n\r\n" + next;
    ASSERT_EQ(write(fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    close(fds[1]);
    lsp::MessageReader reader(fds[0]);
    std::string body;
    EXPECT_EQ(reader.next(body), c.readsNext ? lsp::MessageReader::Status::Malformed : lsp::MessageReader::Status::End)
        << c.header;
    if (c.readsNext) {
      EXPECT_EQ(reader.next(body), lsp::MessageReader::Status::Message) << c.header;
      EXPECT_EQ(body, "{}") << c.header;
    }
    close(fds[0]);
  }
}

TEST(LspProgram, SpeaksOverStandardInputAndOutput) {
  auto frame = [](const std::string& body) { return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body; };
  testing_support::WorkDir work;
  ASSERT_TRUE(work.ok());
  // A bad header, then a whole session: shutdown before exit ends with status 0.
  std::string input = "Content-Length: x\r\n\r\n" + frame(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{}})") +
                      frame(R"({"jsonrpc":"2.0","id":2,"method":"shutdown"})") + frame(R"({"jsonrpc":"2.0","method":"exit"})");
  testing_support::ProgramResult r = work.run(QV_LSP, {}, input);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has(r.out, "Content-Length: ")) << r.out;
  EXPECT_TRUE(has(r.out, R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,)")) << r.out;
  EXPECT_TRUE(has(r.out, R"({"jsonrpc":"2.0","id":2,"result":null})")) << r.out;
  // Input that ends without shutdown: status 1.
  r = work.run(QV_LSP, {}, frame(R"({"jsonrpc":"2.0","id":1,"method":"initialize"})"));
  EXPECT_EQ(r.status, 1);
}

TEST(LspProgram, AReaderThatGoesAwayEndsItWithStatusOne) {
  // A whole session on standard input, and standard output a pipe nobody reads any more: the
  // first reply cannot be written, and the server ends with status 1, not by a signal.
  auto frame = [](const std::string& body) { return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body; };
  const std::string input = frame(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{}})") +
                            frame(R"({"jsonrpc":"2.0","id":2,"method":"shutdown"})") + frame(R"({"jsonrpc":"2.0","method":"exit"})");
  int in[2], out[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  ASSERT_EQ(write(in[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
  close(in[1]);
  close(out[0]);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    signal(SIGPIPE, SIG_DFL);  // as a shell starts it, whatever this process chose
    dup2(in[0], 0);
    dup2(out[1], 1);
    close(in[0]);
    close(out[1]);
    execl(QV_LSP, QV_LSP, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_FALSE(WIFSIGNALED(status)) << "signal " << WTERMSIG(status);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
}

}  // namespace

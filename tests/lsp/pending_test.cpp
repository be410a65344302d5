// Diagnostics that wait for a pause in the edits, siblings read again from disk after a save
// or a watched-file change, and the server's kept state under many edits.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/lsp/json_quote.h"
#include "tests/program_run.h"
#include "tools/lsp/server.h"

namespace {

using Clock = lsp::Server::Clock;
using namespace std::chrono_literals;

using lsp_test::quotedJson;

// Each test gets its own work directory and server, and names documents by file uris under that
// directory, so files written there with work_.write are the siblings the server reads from disk.
class LspPending : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(work_.ok());
    server_.handle(R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{}})");
  }
  std::string uri(const std::string& name) const { return "file://" + work_.path(name); }
  std::vector<std::string> open(const std::string& name, const std::string& text) {
    return server_.handle(R"({"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":{"uri":")" +
                          uri(name) + R"(","languageId":"quilvaron","version":1,"text":)" + quotedJson(text) + "}}}");
  }
  // Sends the whole new text with no range, so the document is replaced rather than patched.
  std::vector<std::string> change(const std::string& name, const std::string& text) {
    return server_.handle(R"({"jsonrpc":"2.0","method":"textDocument/didChange","params":{"textDocument":{"uri":")" +
                          uri(name) + R"(","version":2},"contentChanges":[{"text":)" + quotedJson(text) + "}]}}");
  }
  // An edit of a range: line 0, [from, to) replaced by text.
  std::vector<std::string> edit(const std::string& name, int from, int to, const std::string& text) {
    // Every range edit carries version 3; with from equal to to it inserts text, and with empty
    // text it deletes [from, to).
    return server_.handle(R"({"jsonrpc":"2.0","method":"textDocument/didChange","params":{"textDocument":{"uri":")" +
                          uri(name) + R"(","version":3},"contentChanges":[{"range":{"start":{"line":0,"character":)" +
                          std::to_string(from) + R"(},"end":{"line":0,"character":)" + std::to_string(to) +
                          R"(}},"text":)" + quotedJson(text) + "}]}}");
  }
  std::string hover(const std::string& name, int character) {
    std::vector<std::string> out = server_.handle(
        R"({"jsonrpc":"2.0","id":5,"method":"textDocument/hover","params":{"textDocument":{"uri":")" + uri(name) +
        R"("},"position":{"line":0,"character":)" + std::to_string(character) + "}}}");
    // No message or several give an empty text, so a has() check on the reply fails.
    return out.size() == 1 ? out[0] : "";
  }

  testing_support::WorkDir work_;
  lsp::Server server_;
};

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST_F(LspPending, ChangesPublishOnceTheEditsPause) {
  server_.setQuietInterval(150ms);
  ASSERT_EQ(open("resource.tmpl", "{{.TfNmae}}").size(), 1u);  // opening publishes at once
  // Opening published at once, so nothing is pending and dueIn has no value.
  EXPECT_FALSE(server_.dueIn(Clock::now()));
  // Changes only note the new text; their diagnostics wait for the quiet interval, so the reply is
  // empty.
  EXPECT_TRUE(change("resource.tmpl", "{{.TfNam}}").empty());
  EXPECT_TRUE(change("resource.tmpl", "{{.TfName}} {{.Pkg}}").empty());
  const Clock::time_point after = Clock::now();
  // A request between the edits answers from the newest text.
  EXPECT_TRUE(has(hover("resource.tmpl", 4), "record field `TfName`"));
  // Measured from after, the 150ms pause has not yet passed: the wait is positive and publishing
  // at that instant sends nothing.
  ASSERT_TRUE(server_.dueIn(after));
  EXPECT_GT(*server_.dueIn(after), 0ms);
  EXPECT_TRUE(server_.publishDue(after).empty());
  // One second after the last edit is well past 150ms, so the pending publication goes out.
  const std::vector<std::string> out = server_.publishDue(after + 1s);
  ASSERT_EQ(out.size(), 1u);  // one publication for all the edits, of the last text
  EXPECT_TRUE(has(out[0], "Pkg")) << out[0];
  size_t unknown = 0;
  // Counts every occurrence: only .Pkg is unknown in the newest text, so exactly one finding is
  // expected.
  for (size_t at = out[0].find("unknown-field"); at != std::string::npos; at = out[0].find("unknown-field", at + 1)) ++unknown;
  EXPECT_EQ(unknown, 1u) << out[0];
  // Once published, nothing stays pending, and a later call sends nothing again.
  EXPECT_FALSE(server_.dueIn(after + 1s));
  EXPECT_TRUE(server_.publishDue(after + 2s).empty());
}

TEST_F(LspPending, SiblingsAreReadAgainAfterASaveOrAWatchedChange) {
  work_.write("provider.tmpl", R"({{define "helper"}}x{{end}})");
  auto saysMissing = [](const std::vector<std::string>& out) {
    // Severity 1 is an LSP error, so this asks whether helper is reported as undefined.
    return out.size() == 1 && has(out[0], "helper") && has(out[0], "\"severity\":1");
  };
  EXPECT_FALSE(saysMissing(open("resource.tmpl", R"({{template "helper" .}})")));
  work_.write("provider.tmpl", "no template here");
  // Type 2 is LSP's "changed"; the provider on disk no longer defines helper, so the open
  // resource's diagnostics are published again with the error.
  const std::string watched = R"({"jsonrpc":"2.0","method":"workspace/didChangeWatchedFiles","params":{"changes":[{"uri":")" +
                              uri("provider.tmpl") + R"(","type":2}]}})";
  std::vector<std::string> out = server_.handle(watched);
  EXPECT_TRUE(saysMissing(out)) << (out.empty() ? "nothing" : out[0]);

  work_.write("provider.tmpl", R"({{define "helper"}}x{{end}})");
  // Saving the resource makes the server read the restored provider from disk, so the error goes
  // away.
  out = server_.handle(R"({"jsonrpc":"2.0","method":"textDocument/didSave","params":{"textDocument":{"uri":")" +
                       uri("resource.tmpl") + R"("}}})");
  ASSERT_EQ(out.size(), 1u);
  EXPECT_FALSE(saysMissing(out)) << out[0];
}

TEST_F(LspPending, TenThousandEditsKeepTheStateBounded) {
  server_.setQuietInterval(150ms);
  const std::string text = "{{.TfName}} {{range .Fields}}{{.Name}}{{end}}\n";
  open("resource.tmpl", text);
  const size_t start = server_.keptBytes();
  size_t most = start;
  // Each pass inserts "x" at character 2 and deletes it again, leaving the original text.
  for (int i = 0; i < 10000; ++i) {
    // Type a character and take it back; every thousandth edit the pause comes.
    edit("resource.tmpl", 2, 2, "x");
    edit("resource.tmpl", 2, 3, "");
    // True for i = 999, 1999, …, 9999: ten pauses, each with a request first, then exactly one
    // publication.
    if (i % 1000 == 999) {
      hover("resource.tmpl", 4);
      EXPECT_EQ(server_.publishDue(Clock::now() + 1s).size(), 1u);
    }
    most = std::max(most, server_.keptBytes());
    // However many edits arrive, at most one pending change is kept per document.
    ASSERT_LE(server_.notedChanges(), 1u);
  }
  // Kept state may grow by at most two copies of the text plus 64 bytes over its size after
  // opening.
  EXPECT_LE(most, start + 2 * text.size() + 64) << start;
}

}  // namespace

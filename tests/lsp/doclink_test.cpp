// The link from each finding to the checks' page: found beside the running program (a moved
// installation links to its own copy), left out when the page is not there.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/program_run.h"
#include "tools/lsp/doclink.h"

namespace {

std::string frame(const std::string& body) { return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body; }

TEST(LspDocLink, FollowsTheInstalledProgram) {
  testing_support::WorkDir work;
  ASSERT_TRUE(work.ok());
  // A tree with a space and a non-ASCII name in its path, as an unpacked archive may have.
  const std::string root = work.path("moved tree é");
  std::filesystem::create_directories(root + "/bin");
  std::filesystem::copy_file(QV_LSP, root + "/bin/quilvaron-lsp");
  const std::string session =
      frame(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{}})") +
      frame(R"({"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":{"uri":"file:///nowhere/resource.tmpl","languageId":"quilvaron","version":1,"text":"{{.TfNmae}}"}}})") +
      frame(R"({"jsonrpc":"2.0","id":2,"method":"shutdown"})") + frame(R"({"jsonrpc":"2.0","method":"exit"})");

  // No page installed: the finding comes without a link.
  testing_support::ProgramResult r = work.run(root + "/bin/quilvaron-lsp", {}, session);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("unknown-field"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("codeDescription"), std::string::npos) << r.out;

  work.write("moved tree é/share/doc/quilvaron/checks.md", "# checks\n");
  r = work.run(root + "/bin/quilvaron-lsp", {}, session);
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string href = lsp::fileUri(root + "/share/doc/quilvaron/checks.md") + "#unknown-field";
  EXPECT_NE(r.out.find(R"("codeDescription":{"href":")" + href + "\""), std::string::npos) << href << "\n" << r.out;
  EXPECT_NE(href.find("moved%20tree%20%C3%A9/share"), std::string::npos) << href;
}

TEST(LspDocLink, PathsAreNormalisedAndNeedTheFile) {
  testing_support::WorkDir work;
  ASSERT_TRUE(work.ok());
  work.write("share/doc/quilvaron/checks.md", "x");
  EXPECT_EQ(lsp::installedDocUri(work.path("bin/quilvaron-lsp"), "../share/doc/quilvaron", "checks.md"),
            lsp::fileUri(work.path("share/doc/quilvaron/checks.md")));
  EXPECT_EQ(lsp::installedDocUri(work.path("bin/quilvaron-lsp"), "../share/doc/quilvaron", "missing.md"), "");
  EXPECT_EQ(lsp::installedDocUri("", "../share/doc/quilvaron", "checks.md"), "");
  EXPECT_EQ(lsp::installedDocUri("relative/bin/x", "../share", "checks.md"), "");
}

}  // namespace

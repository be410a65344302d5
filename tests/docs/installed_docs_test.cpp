// The documentation as it is installed: the build is installed into a temporary prefix with
// `cmake --install`, every page of docs/ must be in the documentation folder, and every
// relative link of every installed page must lead somewhere there: to a file that exists
// and, with #anchor, to a heading of that page (anchors as the usual Markdown renderers make
// them from headings).
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/program_run.h"

namespace {

namespace fs = std::filesystem;
using testing_support::slurpFile;

// The anchor a heading gets: lower case, every character that is not a letter, digit, space,
// hyphen or underscore dropped (bytes of other scripts kept), spaces made hyphens; a repeated
// anchor gets -1, -2, ... in order.
std::string anchorOf(const std::string& heading) {
  std::string out;
  for (char ch : heading) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c >= 0x80 || std::isalnum(c) || c == '-' || c == '_') out += static_cast<char>(std::tolower(c));
    else if (c == ' ') out += '-';
  }
  return out;
}

// The lines of a Markdown page outside fenced code blocks.
std::vector<std::string> proseLines(const std::string& page) {
  std::vector<std::string> out;
  std::istringstream in(page);
  std::string fence;  // the open fence's backticks, or empty
  for (std::string line; std::getline(in, line);) {
    const size_t ticks = line.find_first_not_of('`');
    if (line.rfind("```", 0) == 0) {
      const std::string run = line.substr(0, ticks == std::string::npos ? line.size() : ticks);
      if (fence.empty()) fence = run;
      else if (run.size() >= fence.size() && line.find_first_not_of(" ", run.size()) == std::string::npos) fence.clear();
      continue;
    }
    if (fence.empty()) out.push_back(line);
  }
  return out;
}

std::set<std::string> anchors(const std::string& page) {
  std::set<std::string> out;
  std::map<std::string, int> seen;
  for (const std::string& line : proseLines(page)) {
    std::smatch m;
    if (!std::regex_match(line, m, std::regex(R"(#{1,6} +(.*?) *#* *)"))) continue;
    std::string a = anchorOf(m[1]);
    const int n = seen[a]++;
    out.insert(n ? a + "-" + std::to_string(n) : a);
  }
  return out;
}

// The targets of the inline links [text](target) of a page, outside code.
std::vector<std::string> linkTargets(const std::string& page) {
  std::vector<std::string> out;
  std::string prose;
  for (const std::string& line : proseLines(page)) prose += line + "\n";
  // Code spans of one or two back quotes hold no links.
  prose = std::regex_replace(prose, std::regex("``[^`]*``|`[^`\n]*`"), "");
  std::smatch m;
  std::string rest = prose;
  while (std::regex_search(rest, m, std::regex(R"(\]\(([^)\s]+)\))"))) {
    out.push_back(m[1]);
    rest = m.suffix();
  }
  return out;
}

TEST(InstalledDocs, AnchorsFollowHeadings) {
  EXPECT_EQ(anchors("# Editing templates\n## `print`, `println`, `printf`\n```\n# not a heading\n```\n"
                    "## What dot and `$` are\n## The generator's record\n## Notes\n## Notes\n"),
            (std::set<std::string>{"editing-templates", "print-println-printf", "what-dot-and--are",
                                   "the-generators-record", "notes", "notes-1"}));
  EXPECT_EQ(linkTargets("[a](b.md#c) `[x](no.md)` [d](#e)\n```\n[f](g.md)\n```\n"),
            (std::vector<std::string>{"b.md#c", "#e"}));
}

TEST(InstalledDocs, EveryRelativeLinkLeadsSomewhere) {
  testing_support::WorkDir work;
  ASSERT_TRUE(work.ok());
  const std::string prefix = work.path("prefix");
  const testing_support::ProgramResult install = work.run(QV_CMAKE, {"--install", QV_BUILD_DIR, "--prefix", prefix});
  ASSERT_EQ(install.status, 0) << install.out << install.err;
  const fs::path docs = fs::path(prefix) / QV_DOC_DIR;

  size_t pages = 0;
  for (const auto& f : fs::directory_iterator(std::string(QV_SOURCE_DIR) + "/docs"))
    if (f.path().extension() == ".md") {
      ++pages;
      EXPECT_TRUE(fs::exists(docs / f.path().filename())) << f.path().filename() << " is not installed";
    }
  EXPECT_GE(pages, 4u);

  size_t links = 0;
  for (const auto& f : fs::directory_iterator(docs)) {
    if (f.path().extension() != ".md") continue;
    const std::string page = slurpFile(f.path().string());
    for (const std::string& target : linkTargets(page)) {
      if (std::regex_search(target, std::regex("^[a-z]+:"))) continue;  // a URL
      SCOPED_TRACE(f.path().filename().string() + ": " + target);
      ++links;
      const size_t hash = target.find('#');
      const std::string file = target.substr(0, hash);
      const fs::path to = file.empty() ? f.path() : f.path().parent_path() / file;
      if (!fs::exists(to)) {
        ADD_FAILURE() << "no such file in the installed documentation";
      } else if (hash != std::string::npos) {
        EXPECT_EQ(to.extension(), ".md") << "an anchor into a file that is not a page";
        EXPECT_TRUE(anchors(slurpFile(to.string())).count(target.substr(hash + 1))) << "no such heading";
      }
    }
  }
  EXPECT_GT(links, 100u);
}

}  // namespace

// Finding things in the guide: the contents list names every section in order with its
// anchor, every link inside the guide leads to a section, every function of the function
// table links to the section that describes it, the questions newcomers search for have an
// answer, and the guide's deliberate-failure idiom passes quilvaron-check.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/program_run.h"

namespace {

std::string guide() { return testing_support::slurpFile(std::string(QV_SOURCE_DIR) + "/docs/templates.md"); }

// The anchor a Markdown renderer gives a heading: lower case, punctuation but '-' and '_'
// dropped, spaces as '-'.
std::string anchor(const std::string& heading) {
  std::string out;
  for (char c : heading) {
    if (c >= 'A' && c <= 'Z')
      out += static_cast<char>(c - 'A' + 'a');
    else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_')
      out += c;
    else if (c == ' ')
      out += '-';
  }
  return out;
}

struct Heading {
  int level;
  std::string text;
};

// The headings of levels 2 to 4 outside fenced blocks.
std::vector<Heading> headings(const std::string& doc) {
  std::vector<Heading> out;
  std::istringstream in(doc);
  bool fenced = false;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("```", 0) == 0) fenced = !fenced;
    if (fenced) continue;
    std::smatch m;
    if (std::regex_match(line, m, std::regex("(#{2,4}) (.*)")))
      out.push_back({static_cast<int>(m[1].length()), m[2]});
  }
  return out;
}

TEST(GuideLookup, ContentsListsEverySectionInOrder) {
  const std::string doc = guide();
  const size_t start = doc.find("Contents:\n\n");
  ASSERT_NE(start, std::string::npos);
  std::istringstream in(doc.substr(start + 11));
  std::vector<std::string> listed, expected;
  for (std::string line; std::getline(in, line) && !line.empty();) listed.push_back(line);
  for (const Heading& h : headings(doc))
    expected.push_back(std::string(static_cast<size_t>(2 * (h.level - 2)), ' ') + "- [" + h.text + "](#" +
                       anchor(h.text) + ")");
  EXPECT_EQ(listed, expected);
}

TEST(GuideLookup, EveryLinkLeadsToASection) {
  const std::string doc = guide();
  std::set<std::string> anchors;
  for (const Heading& h : headings(doc)) EXPECT_TRUE(anchors.insert(anchor(h.text)).second) << h.text;
  std::smatch m;
  std::string rest = doc;
  size_t links = 0;
  while (std::regex_search(rest, m, std::regex(R"(\]\(#([^)]*)\))"))) {
    EXPECT_TRUE(anchors.count(m[1])) << "no section for #" << m[1];
    rest = m.suffix();
    ++links;
  }
  EXPECT_GT(links, 100u);
}

TEST(GuideLookup, FunctionTableLinksEachFunctionToItsSection) {
  const std::string doc = guide();
  const size_t table = doc.find("| Function | Arguments | Result |\n|---|---|---|\n");
  ASSERT_NE(table, std::string::npos);
  std::istringstream in(doc.substr(table));
  std::string line;
  std::getline(in, line);
  std::getline(in, line);
  size_t functions = 0;
  while (std::getline(in, line) && line.rfind("| ", 0) == 0) {
    const std::string cell = line.substr(2, line.find(" |", 2) - 2);
    std::smatch m;
    std::string rest = cell;
    while (std::regex_search(rest, m, std::regex("`([A-Za-z]+)`"))) {
      const std::string name = m[1];
      bool linked = false;
      for (const Heading& h : headings(doc)) {
        const std::string names = ", " + h.text + ",";
        if (h.level == 3 && names.find(", " + name + ",") != std::string::npos)
          linked = linked || (m.prefix().str().ends_with("[") &&
                              m.suffix().str().starts_with("](#" + anchor(h.text) + ")"));
      }
      EXPECT_TRUE(linked) << name << " does not link to its section: " << line;
      rest = m.suffix();
      ++functions;
    }
  }
  EXPECT_EQ(functions, 24u);
}

// The words a newcomer searches for, each with the answer next to it.
TEST(GuideLookup, NewcomersFindAnswersWhereTheySearch) {
  const std::string doc = guide();
  struct Question {
    const char* search;  // what a newcomer types into the search
    const char* answer;  // text that must stand near it
  };
  for (const Question& q : {Question{"whitespace", "space, tab"}, Question{"literal `{{`", "{{\"{{\"}}"},
                            Question{"`eq .x nil` fails", "neq"}, Question{"(editors.md)", "editor"},
                            Question{"No deliberate failure", "quilvaron-check` accepts"}}) {
    const size_t at = doc.find(q.search);
    ASSERT_NE(at, std::string::npos) << q.search;
    EXPECT_NE(doc.substr(at > 600 ? at - 600 : 0, 1200).find(q.answer), std::string::npos) << q.search;
  }
}

// The guide promises that a project checking its templates in CI can stop a run on purpose:
// quilvaron-check must accept the idiom it shows, while the run stops there.
TEST(GuideLookup, DeliberateFailureIdiomPassesTheChecker) {
  const std::string doc = guide();
  const size_t at = doc.find("```tmpl\n{{with .KwID}}{{.}}{{else}}{{index ");
  ASSERT_NE(at, std::string::npos) << "the idiom is gone from the guide";
  const size_t body = doc.find('\n', at) + 1;
  testing_support::WorkDir work;
  ASSERT_TRUE(work.ok());
  work.write("example.tmpl", doc.substr(body, doc.find("\n```\n", body) + 1 - body));
  work.write("data.json", "{\"KwID\": \"\"}");
  const testing_support::ProgramResult check = work.run(QV_CHECK, {"-data", "data.json", "example.tmpl"});
  EXPECT_EQ(check.status, 0) << check.out << check.err;
  EXPECT_EQ(check.out, "");
  const testing_support::ProgramResult run = work.run(QV_RENDER, {"-data", "data.json", "example.tmpl"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("stop: KwID is empty"), std::string::npos) << run.err;
}

}  // namespace

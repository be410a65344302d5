// The manual pages of docs/man/ against the programs and the guide: every installed program
// has a page, each page lists the options its program's usage text lists and the exit
// statuses its program ends with, and quilvaron-templates(7) names the guide's sections,
// functions and record fields. With groff present, every page formats without a warning.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/program_run.h"

namespace {

using testing_support::ProgramResult;
using testing_support::slurpFile;
using testing_support::WorkDir;

std::string source(const std::string& rel) { return slurpFile(std::string(QV_SOURCE_DIR) + "/" + rel); }

// The lines of one .SH section of a page, without the heading.
std::vector<std::string> section(const std::string& page, const std::string& name) {
  std::vector<std::string> lines;
  std::istringstream in(page);
  bool inside = false;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(".SH ", 0) == 0) {
      inside = line == ".SH " + name;
      continue;
    }
    if (inside) lines.push_back(line);
  }
  return lines;
}

// The words that a .TP item's tag line names, macros and roff escapes taken away:
// `.BR lt ", " le` gives lt and le, `.BI \-i " SCHEMA"` gives -i.
std::set<std::string> tags(const std::vector<std::string>& lines) {
  std::set<std::string> out;
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    if (lines[i] != ".TP") continue;
    std::string tag = lines[i + 1];
    tag = std::regex_replace(tag, std::regex(R"(^\.[A-Z]+ )"), "");
    tag = std::regex_replace(tag, std::regex(R"("[^"]*")"), " ");
    tag = std::regex_replace(tag, std::regex(R"(\\-)"), "-");
    std::istringstream words(tag);
    for (std::string w; words >> w;) out.insert(w);
  }
  return out;
}

// The options a program's usage text names: "  -name", "  -K string", "  -h, -help", and
// "[--stdio]" in a usage line.
std::set<std::string> usageOptions(const std::string& usage) {
  std::set<std::string> out;
  std::smatch m;
  std::string rest = usage;
  while (std::regex_search(rest, m, std::regex(R"((?:^|\n)  (-[A-Za-z]+)(?:, (-[A-Za-z]+))?|\[(--?[a-z]+)\])"))) {
    for (size_t i = 1; i <= 3; ++i)
      if (m[i].matched) out.insert(m[i]);
    rest = m.suffix();
  }
  return out;
}

std::set<int> statuses(const std::string& page) {
  std::set<int> out;
  for (const std::string& t : tags(section(page, "EXIT STATUS"))) out.insert(std::stoi(t));
  return out;
}

struct Program {
  std::string name, binary;
  // Runs that between them end with every status the program has: arguments, and the
  // standard input of the run when it has a second element "<" INPUT.
  std::vector<std::vector<std::string>> runs;
  bool helpOptions = true;  // takes -h and -help
};

// Protocol messages in their framing.
std::string lspMessages(const std::vector<std::string>& bodies) {
  std::string out;
  for (const std::string& b : bodies) out += "Content-Length: " + std::to_string(b.size()) + "\r\n\r\n" + b;
  return out;
}

// A folder holding the bundled example's schemas, empty templates, quilvaron/ and small
// template files for the renderer and the checker.
void prepare(const WorkDir& work) {
  namespace fs = std::filesystem;
  fs::copy(std::string(QV_SOURCE_DIR) + "/example/schemas", work.path("schemas"), fs::copy_options::recursive);
  fs::create_directory(work.path("quilvaron"));
  for (const char* name : {"resource.tmpl", "provider.tmpl", "resource_test.tmpl"}) work.write(name, "");
  work.write("ok.tmpl", "ok\n");
  work.write("fails.tmpl", "{{template \"nope\"}}\n");
  work.write("broken.tmpl", "{{if}}\n");
  work.write("mistake.tmpl", "{{eq 1 \"a\"}}\n");
}

TEST(ManPages, EveryInstalledProgramHasAPage) {
  const std::string cmake = source("CMakeLists.txt");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(cmake, m, std::regex(R"(install\(TARGETS ([^)]*?) RUNTIME)")));
  std::istringstream programs(m[1].str());
  size_t count = 0;
  for (std::string p; programs >> p; ++count)
    EXPECT_TRUE(std::filesystem::exists(std::string(QV_SOURCE_DIR) + "/docs/man/" + p + ".1")) << p;
  EXPECT_GE(count, 2u);
  for (const std::string page : {"quilvaron-gen.1", "quilvaron-render.1", "quilvaron-check.1", "quilvaron-lsp.1",
                                 "quilvaron-templates.7"})
    EXPECT_NE(cmake.find("docs/man/" + page), std::string::npos) << page << " is not installed";
}

TEST(ManPages, OptionsAndExitStatusesAgreeWithThePrograms) {
  const std::vector<Program> programs = {
      {"quilvaron-gen", QV_BINARY, {{"-i", "schemas/net/widget.json"}, {"-d", "x"}, {"-h"}}},
      {"quilvaron-render", QV_RENDER, {{"ok.tmpl"}, {"fails.tmpl"}, {"broken.tmpl"}}},
      {"quilvaron-check", QV_CHECK, {{"ok.tmpl"}, {"mistake.tmpl"}, {"nosuch.tmpl"}}},
      {"quilvaron-lsp",
       QV_LSP,
       {{"--stdio", "<",
         lspMessages({R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{}})",
                      R"({"jsonrpc":"2.0","id":1,"method":"shutdown"})", R"({"jsonrpc":"2.0","method":"exit"})"})},
        {"--stdio"},
        {"-h"}},
       false},
  };
  WorkDir work;
  ASSERT_TRUE(work.ok());
  prepare(work);
  for (const Program& p : programs) {
    SCOPED_TRACE(p.name);
    const std::string page = source("docs/man/" + p.name + ".1");
    ASSERT_NE(page, "");
    const ProgramResult help = work.run(p.binary, {"-h"});
    std::set<std::string> expected = usageOptions(help.out + help.err);
    if (p.helpOptions) expected.insert({"-h", "-help"});
    EXPECT_EQ(tags(section(page, "OPTIONS")), expected);

    std::set<int> seen;
    for (const auto& run : p.runs) {
      std::vector<std::string> args = run;
      std::string input;
      if (args.size() == 3 && args[1] == "<") {
        input = args[2];
        args.resize(1);
      }
      seen.insert(work.run(p.binary, args, input).status);
    }
    EXPECT_EQ(statuses(page), seen);
  }
}

// The rows of the guide's table that starts with `header`: the words in back quotes of each
// row's first cell.
std::set<std::string> guideTableNames(const std::string& guide, const std::string& header) {
  std::set<std::string> out;
  size_t at = guide.find("\n" + header);
  if (at == std::string::npos) return out;
  std::istringstream in(guide.substr(at + 1));
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line) && line.rfind("|", 0) == 0) {
    const std::string first = line.substr(1, line.find('|', 1) - 1);
    std::smatch m;
    std::string rest = first;
    while (std::regex_search(rest, m, std::regex("`([^`]+)`"))) {
      out.insert(m[1]);
      rest = m.suffix();
    }
  }
  return out;
}

TEST(ManPages, TemplatesPageAgreesWithTheGuide) {
  const std::string guide = source("docs/templates.md");
  const std::string page = source("docs/man/quilvaron-templates.7");

  std::vector<std::string> headings, listed;
  std::istringstream in(guide);
  for (std::string line; std::getline(in, line);)
    if (line.rfind("## ", 0) == 0) headings.push_back(line.substr(3));
  for (const std::string& line : section(page, "SECTIONS OF THE GUIDE"))
    if (line != ".nf" && line != ".fi") listed.push_back(line);
  EXPECT_EQ(listed, headings);

  EXPECT_EQ(tags(section(page, "FUNCTIONS")), guideTableNames(guide, "| Function | Arguments | Result |"));
  EXPECT_EQ(tags(section(page, "THE GENERATOR'S RECORD")), guideTableNames(guide, "| Field | Type | Value |"));
}

// Every page has the sections a reader looks for at its end, and what they name exists: the
// pages of SEE ALSO among docs/man, and every document a page names (in italics, *.md) among
// docs/, which are installed together.
TEST(ManPages, EveryPageHasFilesExamplesAndSeeAlso) {
  namespace fs = std::filesystem;
  size_t pages = 0;
  for (const auto& f : fs::directory_iterator(std::string(QV_SOURCE_DIR) + "/docs/man")) {
    const std::string name = f.path().filename().string();
    SCOPED_TRACE(name);
    const std::string page = slurpFile(f.path().string());
    ++pages;
    for (const char* heading : {"FILES", "EXAMPLES", "SEE ALSO"})
      EXPECT_FALSE(section(page, heading).empty()) << "no " << heading << " section";
    size_t seeAlso = 0;
    for (const std::string& line : section(page, "SEE ALSO")) {
      std::smatch m;
      if (!std::regex_search(line, m, std::regex(R"(^\.BR ([a-z-]+) \(([1-8])\))"))) continue;
      ++seeAlso;
      EXPECT_TRUE(fs::exists(f.path().parent_path() / (m[1].str() + "." + m[2].str()))) << m[1] << "(" << m[2] << ")";
      EXPECT_NE(name, m[1].str() + "." + m[2].str()) << "a page names itself";
    }
    EXPECT_GE(seeAlso, 2u);
    std::string rest = page;
    std::smatch m;
    while (std::regex_search(rest, m, std::regex(R"(\n\.I ([a-z]+\.md)\b)"))) {
      EXPECT_TRUE(fs::exists(std::string(QV_SOURCE_DIR) + "/docs/" + m[1].str())) << m[1];
      rest = m.suffix();
    }
  }
  EXPECT_GE(pages, 5u);
}

TEST(ManPages, FormatWithoutWarnings) {
  if (!std::filesystem::exists("/usr/bin/groff")) GTEST_SKIP() << "groff is not installed";
  WorkDir work;
  ASSERT_TRUE(work.ok());
  for (const char* page :
       {"quilvaron-gen.1", "quilvaron-render.1", "quilvaron-check.1", "quilvaron-lsp.1", "quilvaron-templates.7"}) {
    const ProgramResult r = work.run(
        "/usr/bin/groff", {"-man", "-ww", "-z", std::string(QV_SOURCE_DIR) + "/docs/man/" + page});
    EXPECT_EQ(r.status, 0) << page;
    EXPECT_EQ(r.err, "") << page;
  }
}

}  // namespace

// quilvaron-check against the documents: the examples of docs/checks.md run as shown, and the
// templates of the guide and of the bundled example check without a false error.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <set>

#include "tests/doc_examples.h"

namespace {

using namespace testing_support;

const char* const kGeneratorFiles[] = {"resource.tmpl", "provider.tmpl", "resource_test.tmpl"};

std::string docPath(const char* name) { return std::string(QV_SOURCE_DIR) + "/docs/" + name; }

// Runs quilvaron-check as the example says: its command, or on its templates and data.
ProgramResult runExample(const WorkDir& work, const Example& ex) {
  for (const File& f : ex.templates) work.write(f.name, f.text);
  for (const File& f : ex.inputs) work.write(f.name, f.text);
  std::vector<std::string> args;
  if (ex.command.empty()) {
    if (ex.hasData) args = {"-data", "data.json"};
    for (const File& f : ex.templates) args.push_back(f.name);
  } else {
    args = shellWords(ex.command);
    args.erase(args.begin());
    // Without template FILEs the generator's three files are checked: those not shown are empty.
    const bool files = std::any_of(args.begin(), args.end(), [](const std::string& a) { return a.ends_with(".tmpl"); });
    if (!files)
      for (const char* name : kGeneratorFiles)
        if (!std::filesystem::exists(work.path(name))) work.write(name, "");
  }
  return work.run(QV_CHECK, args);
}

bool hasErrorLine(const std::string& out) { return out.find(": error: ") != std::string::npos; }

class ChecksDocExample : public ::testing::TestWithParam<Example> {};

TEST_P(ChecksDocExample, ChecksAsShown) {
  const Example& ex = GetParam();
  SCOPED_TRACE("docs/checks.md:" + std::to_string(ex.line));
  ASSERT_EQ(ex.outputs.size(), 1u) << "an example shows one output";
  if (!ex.command.empty()) {
    ASSERT_EQ(shellWords(ex.command).front(), "quilvaron-check");
  }
  WorkDir work;
  ASSERT_TRUE(work.ok());
  ProgramResult r = runExample(work, ex);
  EXPECT_EQ(r.out, ex.outputs[0].text);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, hasErrorLine(ex.outputs[0].text) ? 1 : 0);
}

std::string exampleName(const ::testing::TestParamInfo<Example>& info) {
  return "line_" + std::to_string(info.param.line);
}

INSTANTIATE_TEST_SUITE_P(Checks, ChecksDocExample, ::testing::ValuesIn(documentExamples(docPath("checks.md"))),
                         exampleName);

// Every check the program knows has its section, and every section but the one for templates
// too deep to check shows the check finding something.
TEST(ChecksDoc, DocumentsEveryCheck) {
  WorkDir work;
  ASSERT_TRUE(work.ok());
  work.write("empty.tmpl", "");
  ProgramResult r = work.run(QV_CHECK, {"-format", "sarif", "empty.tmpl"});
  std::string doc = slurpFile(docPath("checks.md"));
  std::set<std::string> shown;
  for (const Example& ex : documentExamples(docPath("checks.md")))
    for (const File& f : ex.outputs) {
      std::smatch m;
      std::string text = f.text;
      while (std::regex_search(text, m, std::regex(R"(\[([a-z-]+)\]\n)"))) {
        shown.insert(m[1]);
        text = m.suffix();
      }
    }
  std::smatch m;
  std::string rules = r.out.substr(0, r.out.find("\"results\""));
  size_t count = 0;
  while (std::regex_search(rules, m, std::regex(R"re("id": "([a-z-]+)")re"))) {
    std::string check = m[1];
    EXPECT_NE(doc.find("\n## " + check + "\n"), std::string::npos) << check << " has no section";
    if (check != "not-checked") {
      EXPECT_TRUE(shown.count(check)) << check << " has no example that finds it";
    }
    rules = m.suffix();
    ++count;
  }
  EXPECT_GE(count, 15u);
}

// The guide's examples that render without a failure and without an error marker check
// without an error against their data, and those that fail get no error before the line that
// failed. The figures show how many of the failures and markers the checker finds.
TEST(GuideTemplates, CheckWithoutFalseErrors) {
  size_t clean = 0, marked = 0, failing = 0, found = 0;
  for (const Example& ex : documentExamples(docPath("templates.md"))) {
    if (ex.templates.empty() || !ex.command.empty()) continue;
    SCOPED_TRACE("docs/templates.md:" + std::to_string(ex.line));
    WorkDir work;
    ASSERT_TRUE(work.ok());
    ProgramResult r = runExample(work, ex);
    if (r.status == 2 || r.out.find("[parse]") != std::string::npos) continue;  // not a rendering example
    if (!ex.hasError) {
      bool markers = false;
      for (const File& f : ex.outputs) markers = markers || f.text.find("%!") != std::string::npos;
      if (markers) {
        // A list's elements may be others another time: markers inside lists are not certain.
        ++marked;
        if (hasErrorLine(r.out)) ++found;
      } else {
        ++clean;
        EXPECT_FALSE(hasErrorLine(r.out)) << r.out;
      }
      continue;
    }
    std::smatch m;
    if (!std::regex_search(ex.error, m, std::regex(R"(^template: ([^:]+):(\d+):(\d+): executing)"))) continue;
    ++failing;
    std::string line = std::string(m[1]) + ":" + std::string(m[2]) + ":";
    // No error before the line that failed: the rendering got past it.
    std::smatch e;
    std::string out = r.out;
    while (std::regex_search(out, e, std::regex(R"((^|\n)([^:\n]+):(\d+):(\d+): error: )"))) {
      if (e[2] == m[1]) {
        EXPECT_GE(std::stoi(e[3]), std::stoi(m[2])) << r.out;
      }
      out = e.suffix();
    }
    if (r.out.find(line) != std::string::npos && hasErrorLine(r.out)) ++found;
  }
  std::printf("guide: %zu examples render cleanly; %zu print printf markers and %zu fail, %zu of those found\n",
              clean, marked, failing, found);
  EXPECT_GT(clean, 100u);
}

// The bundled example's templates check clean against the generation record.
TEST(ExampleTemplates, CheckClean) {
  WorkDir work;
  ASSERT_TRUE(work.ok());
  for (const char* name : kGeneratorFiles)
    work.write(name, slurpFile(std::string(QV_SOURCE_DIR) + "/example/" + name));
  ProgramResult r = work.run(QV_CHECK, {});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

}  // namespace

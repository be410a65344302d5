// Runs every example of the template authors' guide (docs/templates.md) through the built
// programs and compares the result with what the guide shows, byte for byte.
//
// An example is a run of fenced code blocks (fences of three or more backticks at the start
// of a line), told apart by the first words of their info strings:
//   tmpl [NAME]     a template file, named example.tmpl unless NAME is given; several make a
//                   set, parsed in the order they appear
//   json data       the data, passed as -data data.json
//   json NAME       (or text NAME) any other input file, written under NAME
//   sh              the command line, one line, starting with quilvaron-render,
//                   quilvaron-gen, quilvaron-check or quilvaron-lsp; without it:
//                   quilvaron-render [-data data.json] TEMPLATES...
//   output [FILE]   the expected standard output, or the expected content of FILE
//   error           the expected standard error; the run must then end with a non-zero status
// Every file and expectation is the block's lines, each ending in a newline. Without an
// output block standard output must be empty; without an error block standard error must be
// empty and the status 0. A quilvaron-gen or quilvaron-check example runs in a folder holding
// the bundled example's schemas/ and an empty quilvaron/, with empty files for the
// generator's templates it leaves out. In an error block, a leading "YYYY/MM/DD HH:MM:SS " stands for the time stamp of a
// fatal report, and a program's name for the path it was run by (a usage text shows it). Blocks of other kinds (go, text without a name, none) are prose.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/doc_examples.h"
#include "tests/program_run.h"

namespace {

using namespace testing_support;

std::string guidePath() { return std::string(QV_SOURCE_DIR) + "/docs/templates.md"; }

std::vector<Example> guideExamples() { return documentExamples(guidePath()); }

class GuideExample : public ::testing::TestWithParam<Example> {};

TEST_P(GuideExample, RunsAsShown) {
  const Example& ex = GetParam();
  SCOPED_TRACE("docs/templates.md:" + std::to_string(ex.line));
  ASSERT_FALSE(ex.outputs.empty() && !ex.hasError) << "the example shows no result";
  WorkDir work;
  ASSERT_TRUE(work.ok());
  for (const File& f : ex.templates) work.write(f.name, f.text);
  for (const File& f : ex.inputs) work.write(f.name, f.text);

  std::vector<std::string> args;
  std::string program = "quilvaron-render", binary = QV_RENDER;
  if (ex.command.empty()) {
    if (ex.hasData) args = {"-data", "data.json"};
    for (const File& f : ex.templates) args.push_back(f.name);
  } else {
    args = shellWords(ex.command);
    ASSERT_FALSE(args.empty());
    program = args.front();
    args.erase(args.begin());
    const std::map<std::string, std::string> binaries = {{"quilvaron-render", QV_RENDER},
                                                         {"quilvaron-gen", QV_BINARY},
                                                         {"quilvaron-check", QV_CHECK},
                                                         {"quilvaron-lsp", QV_LSP}};
    ASSERT_TRUE(binaries.count(program)) << "unknown program in the example's command";
    binary = binaries.at(program);
    if (program == "quilvaron-gen" || program == "quilvaron-check") {
      namespace fs = std::filesystem;
      fs::create_directory(work.path("quilvaron"));
      fs::copy(std::string(QV_SOURCE_DIR) + "/example/schemas", work.path("schemas"),
               fs::copy_options::recursive | fs::copy_options::skip_existing);
      for (const char* name : {"resource.tmpl", "provider.tmpl", "resource_test.tmpl"})
        if (!fs::exists(work.path(name))) work.write(name, "");
    }
  }

  ProgramResult r = work.run(binary, args);
  // A usage text names the program as it was called: here by its path in the build.
  for (size_t at; (at = r.err.find(binary)) != std::string::npos;) r.err.replace(at, binary.size(), program);
  std::string stdoutExpected;
  for (const File& f : ex.outputs) {
    if (f.name.empty())
      stdoutExpected = f.text;
    else
      EXPECT_EQ(work.read(f.name), f.text) << "content of " << f.name;
  }
  EXPECT_EQ(r.out, stdoutExpected) << "standard output";
  std::string err = std::regex_replace(r.err, std::regex(R"(^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} )"),
                                       "YYYY/MM/DD HH:MM:SS ");
  EXPECT_EQ(err, ex.hasError ? ex.error : "") << "standard error";
  if (ex.hasError)
    EXPECT_NE(r.status, 0);
  else
    EXPECT_EQ(r.status, 0);
}

std::string exampleName(const ::testing::TestParamInfo<Example>& info) {
  return "line_" + std::to_string(info.param.line);
}

INSTANTIATE_TEST_SUITE_P(Guide, GuideExample, ::testing::ValuesIn(guideExamples()), exampleName);

// The reader of the guide must find the examples; a broken block reader would otherwise
// silently run none of them.
TEST(GuideExamples, GuideHoldsRunnableExamples) {
  EXPECT_FALSE(guideExamples().empty()) << guidePath();
}

}  // namespace

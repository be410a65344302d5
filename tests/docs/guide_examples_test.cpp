// Runs every example of the template authors' guide (docs/templates.md) through the built
// programs and compares the result with what the guide shows, byte for byte.
//
// An example is a run of fenced code blocks (fences of three or more backticks at the start
// of a line), told apart by the first words of their info strings:
//   tmpl [NAME]     a template file, named example.tmpl unless NAME is given; several make a
//                   set, parsed in the order they appear
//   json data       the data, passed as -data data.json
//   json NAME       (or text NAME) any other input file, written under NAME
//   sh              the command line, one line, starting with quilvaron-render or
//                   quilvaron-gen; without it: quilvaron-render [-data data.json] TEMPLATES...
//   output [FILE]   the expected standard output, or the expected content of FILE
//   error           the expected standard error; the run must then end with a non-zero status
// Every file and expectation is the block's lines, each ending in a newline. Without an
// output block standard output must be empty; without an error block standard error must be
// empty and the status 0. A quilvaron-gen example runs in a folder holding the bundled
// example's schemas/ and an empty quilvaron/, with empty files for the templates it leaves
// out. In an error block, a leading "YYYY/MM/DD HH:MM:SS " stands for the time stamp of a
// fatal report. Blocks of other kinds (go, text without a name, none) are prose.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/program_run.h"

namespace {

using testing_support::ProgramResult;
using testing_support::WorkDir;

struct Block {
  int line = 0;  // of the opening fence
  std::vector<std::string> info;
  std::string text;
};

struct File {
  std::string name, text;
};

struct Example {
  int line = 0;
  std::vector<File> templates;
  std::vector<File> inputs;
  bool hasData = false;
  std::string command;
  std::vector<File> outputs;  // name "" is standard output
  bool hasError = false;
  std::string error;
};

std::vector<std::string> words(const std::string& s) {
  std::istringstream in(s);
  std::vector<std::string> w;
  for (std::string x; in >> x;) w.push_back(x);
  return w;
}

std::vector<Block> fencedBlocks(const std::string& doc) {
  std::vector<Block> blocks;
  std::istringstream in(doc);
  std::string line;
  int number = 0;
  Block* open = nullptr;
  size_t fence = 0;
  while (std::getline(in, line)) {
    ++number;
    size_t ticks = line.find_first_not_of('`');
    if (ticks == std::string::npos) ticks = line.size();
    if (open) {
      if (ticks >= fence && line.find_first_not_of(' ', ticks) == std::string::npos) {
        open = nullptr;
        continue;
      }
      open->text += line + "\n";
    } else if (ticks >= 3) {
      blocks.push_back({number, words(line.substr(ticks)), ""});
      open = &blocks.back();
      fence = ticks;
    }
  }
  return blocks;
}

bool isSetup(const Block& b) {
  if (b.info.empty()) return false;
  const std::string& kind = b.info[0];
  return kind == "tmpl" || kind == "sh" || (kind == "json" && b.info.size() > 1) ||
         (kind == "text" && b.info.size() > 1);
}
bool isExpectation(const Block& b) {
  return !b.info.empty() && (b.info[0] == "output" || b.info[0] == "error");
}

std::string guidePath() { return std::string(QV_SOURCE_DIR) + "/docs/templates.md"; }

std::vector<Example> guideExamples() {
  std::vector<Example> examples;
  Example cur;
  bool started = false, expected = false;
  auto finish = [&] {
    if (started) examples.push_back(cur);
    cur = Example{};
    started = expected = false;
  };
  for (const Block& b : fencedBlocks(testing_support::slurpFile(guidePath()))) {
    if (isSetup(b)) {
      if (expected) finish();
      if (!started) cur.line = b.line;
      started = true;
      const std::string& kind = b.info[0];
      if (kind == "tmpl") {
        cur.templates.push_back({b.info.size() > 1 ? b.info[1] : "example.tmpl", b.text});
      } else if (kind == "sh") {
        cur.command = b.text;
      } else if (b.info[1] == "data") {
        cur.inputs.push_back({"data.json", b.text});
        cur.hasData = true;
      } else {
        cur.inputs.push_back({b.info[1], b.text});
      }
    } else if (isExpectation(b)) {
      if (!started) cur.line = b.line;
      started = expected = true;
      if (b.info[0] == "output") {
        cur.outputs.push_back({b.info.size() > 1 ? b.info[1] : "", b.text});
      } else {
        cur.hasError = true;
        cur.error = b.text;
      }
    } else {
      finish();
    }
  }
  finish();
  return examples;
}

// Splits one command line into words: blanks separate, '...' is literal, "..." allows \" and
// \\, a backslash elsewhere takes the next character as it is.
std::vector<std::string> shellWords(const std::string& line) {
  std::vector<std::string> out;
  std::string word;
  bool inWord = false;
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (c == ' ' || c == '\t' || c == '\n') {
      if (inWord) out.push_back(word);
      word.clear();
      inWord = false;
    } else if (c == '\'') {
      inWord = true;
      for (++i; i < line.size() && line[i] != '\''; ++i) word += line[i];
    } else if (c == '"') {
      inWord = true;
      for (++i; i < line.size() && line[i] != '"'; ++i) {
        if (line[i] == '\\' && i + 1 < line.size() && (line[i + 1] == '"' || line[i + 1] == '\\')) ++i;
        word += line[i];
      }
    } else if (c == '\\' && i + 1 < line.size()) {
      inWord = true;
      word += line[++i];
    } else {
      inWord = true;
      word += c;
    }
  }
  if (inWord) out.push_back(word);
  return out;
}

// Names the example by its place in the guide in test listings.
void PrintTo(const Example& ex, std::ostream* os) { *os << "docs/templates.md:" << ex.line; }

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
  std::string binary = QV_RENDER;
  if (ex.command.empty()) {
    if (ex.hasData) args = {"-data", "data.json"};
    for (const File& f : ex.templates) args.push_back(f.name);
  } else {
    args = shellWords(ex.command);
    ASSERT_FALSE(args.empty());
    std::string program = args.front();
    args.erase(args.begin());
    if (program == "quilvaron-gen") {
      binary = QV_BINARY;
      namespace fs = std::filesystem;
      fs::create_directory(work.path("quilvaron"));
      fs::copy(std::string(QV_SOURCE_DIR) + "/example/schemas", work.path("schemas"),
               fs::copy_options::recursive | fs::copy_options::skip_existing);
      for (const char* name : {"resource.tmpl", "provider.tmpl", "resource_test.tmpl"})
        if (!fs::exists(work.path(name))) work.write(name, "");
    } else {
      ASSERT_EQ(program, "quilvaron-render") << "unknown program in the example's command";
    }
  }

  ProgramResult r = work.run(binary, args);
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

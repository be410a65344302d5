// The guide's index of messages: in alphabetical order, every entry with an example (the
// guide's example test runs them) or a stated reason why none can be given, and complete:
// every text in the programs' sources that can become part of a message is found in it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/program_run.h"

namespace {

namespace fs = std::filesystem;

std::string indexSection() {
  const std::string doc = testing_support::slurpFile(std::string(QV_SOURCE_DIR) + "/docs/templates.md");
  const size_t start = doc.find("\n## Index of messages\n");
  if (start == std::string::npos) return "";
  const size_t end = doc.find("\n## ", start + 1);
  return doc.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

struct Entry {
  std::string message;
  std::string body;  // up to the next entry
};

std::vector<Entry> entries(const std::string& index) {
  std::vector<Entry> out;
  std::istringstream in(index);
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (std::regex_search(line, m, std::regex(R"(^\*\*``? ?(.*?) ?``?\*\* \()")))
      out.push_back({m[1], ""});
    else if (!out.empty())
      out.back().body += line + "\n";
  }
  return out;
}

// The order of the index: case aside, a leading placeholder (a word in capitals) left out.
std::string sortKey(const std::string& message) {
  std::string m = message;
  std::smatch w;
  while (std::regex_search(m, w, std::regex(R"(^"?[A-Z][A-Z_]+"? )"))) m = w.suffix();
  std::string key;
  for (char c : m) key += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return key.substr(key.find_first_not_of("\"'"));
}

TEST(MessageIndex, EntriesAreInOrderAndShowAnExample) {
  const std::string index = indexSection();
  const std::vector<Entry> list = entries(index);
  ASSERT_GT(list.size(), 50u);
  size_t starts = 0;  // lines that start like an entry: none may fail to be read as one
  for (size_t at = index.find("\n**"); at != std::string::npos; at = index.find("\n**", at + 1)) ++starts;
  EXPECT_EQ(starts, list.size());
  for (size_t i = 1; i < list.size(); ++i)
    EXPECT_LE(sortKey(list[i - 1].message), sortKey(list[i].message))
        << list[i - 1].message << " comes before " << list[i].message;
  for (const Entry& e : list) {
    const bool example = e.body.find("```error\n") != std::string::npos;
    const bool reason = e.body.find("(No example: ") != std::string::npos;
    EXPECT_TRUE(example != reason) << e.message << ": an entry shows an error example or says why it has none";
  }
}

// Every check an entry names has its section in docs/checks.md.
TEST(MessageIndex, ChecksNamedExist) {
  const std::string checks = testing_support::slurpFile(std::string(QV_SOURCE_DIR) + "/docs/checks.md");
  std::string index = indexSection();
  std::smatch m;
  size_t links = 0;
  while (std::regex_search(index, m, std::regex(R"(\]\(checks\.md#([a-z-]+)\))"))) {
    EXPECT_NE(checks.find("\n## " + m[1].str() + "\n"), std::string::npos) << m[1];
    index = m.suffix();
    ++links;
  }
  EXPECT_GT(links, 20u);
}

// The string literals of one source file, outside comments and compile-time assertions,
// unescaped.
std::vector<std::string> literals(const std::string& path) {
  std::vector<std::string> out;
  std::istringstream in(testing_support::slurpFile(path));
  bool assertion = false;  // inside a static_assert, up to the line that ends it
  for (std::string line; std::getline(in, line);) {
    if (line.find("static_assert(") != std::string::npos) assertion = true;
    if (assertion) {
      assertion = line.find_last_not_of(" \t") == std::string::npos || line[line.find_last_not_of(" \t")] != ';';
      continue;
    }
    const size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line.compare(first, 2, "//") == 0 || line.compare(first, 1, "#") == 0)
      continue;
    for (size_t i = 0; i < line.size(); ++i) {
      if (line[i] == '\'') {  // a character constant, such as '"'
        i = line.find('\'', i + (line[i + 1] == '\\' ? 2 : 1) + 1);
        if (i == std::string::npos) break;
        continue;
      }
      if (line[i] == '/' && i + 1 < line.size() && line[i + 1] == '/') break;
      if (line[i] != '"') continue;
      std::string text;
      for (++i; i < line.size() && line[i] != '"'; ++i) {
        if (line[i] == '\\' && i + 1 < line.size()) {
          ++i;
          text += line[i] == 'n' ? '\n' : line[i] == 't' ? '\t' : line[i];
        } else {
          text += line[i];
        }
      }
      out.push_back(text);
    }
  }
  return out;
}

// The part of a literal that the index must hold: without the spaces and quotes at its ends,
// which join it to the parts around it, and without the line number of a report's prefix.
// Colons stay, so "too large: " is not found in "template text too large".
std::string core(const std::string& literal) {
  const char* edge = " \"'\n\t";
  const std::string text = std::regex_replace(literal, std::regex("^:[0-9]+: "), "");
  const size_t b = text.find_first_not_of(edge);
  if (b == std::string::npos) return "";
  return text.substr(b, text.find_last_not_of(edge) - b + 1);
}

// Texts of the sources that are not messages: hints (which explain a message and are
// described with the messages' forms), what an action prints for a missing value, and the
// language server's hover texts (Markdown, told apart by their back quotes, and these).
// Usage texts are found by asking each program for its own.
const std::set<std::string> kNotMessages = {
    "<no value>",
    // hints
    "quilvaron-gen reads its templates",
    "from the working directory",
    ", here",
    "relative paths are read from the working directory, here",
    "(a constant)",
    "(a keyword)",
    "before the end of its line",
    // hover texts
    ", defined in",
    "on line",
};

// Files whose texts are not messages: hints' wording, the checker's report forms and rule
// summaries (docs/checks.md describes them), what the language server shows on hover and in
// completions, the record table's descriptions, and the quick fixes' titles with the hint
// texts they read.
const std::set<std::string> kNotMessageFiles = {"hint.cpp", "report.cpp", "knowledge.cpp", "record_table.cpp",
                                                 "actions.cpp", "fixes.cpp"};

// The usage texts: what each program prints for -h (quilvaron-lsp, which takes no -h,
// answers it with its usage text alone).
std::string usageTexts() {
  testing_support::WorkDir work;
  std::string out;
  for (const char* program : {QV_BINARY, QV_RENDER, QV_CHECK, QV_LSP}) {
    const testing_support::ProgramResult r = work.run(program, {"-h"});
    out += r.out + r.err;
  }
  return out;
}

TEST(MessageIndex, HoldsEveryMessageTheProgramsCanPrint) {
  // The index's own words, not its examples' output; entries are wrapped like any paragraph,
  // so line breaks count as spaces.
  std::string index;
  bool fenced = false;
  std::istringstream in(indexSection());
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("```", 0) == 0) fenced = !fenced;
    else if (!fenced) index += line + " ";
  }
  ASSERT_NE(index, "");
  const std::string root = QV_SOURCE_DIR;
  // The engine (its checker aside, whose findings docs/checks.md lists) with the exceptions
  // its public API throws at embedding programs, the JSON reader, every program and the
  // helpers they share (the record table aside: its descriptions are the language server's
  // hover texts, not messages).
  std::vector<std::string> files;
  for (const char* dir : {"include/quilvaron", "template", "template/syntax", "template/value", "template/text",
                          "template/exec", "json", "tools/main", "tools/common", "tools/jsonschema", "tools/render",
                          "tools/check", "tools/lsp", "util"})
    for (const auto& f : fs::directory_iterator(root + "/" + dir)) {
      const std::string name = f.path().filename().string();
      if (f.is_regular_file() && (name.ends_with(".cpp") || name.ends_with(".h")) && !kNotMessageFiles.count(name))
        files.push_back(f.path().string());
    }
  std::sort(files.begin(), files.end());
  const std::string usage = usageTexts();
  ASSERT_NE(usage.find("Usage: quilvaron-check"), std::string::npos);
  size_t checked = 0;
  for (const std::string& file : files) {
    if (!fs::exists(file)) continue;
    for (const std::string& literal : literals(file)) {
      const std::string text = core(literal);
      // A message part has words: a space and a lower-case word; names and formats do not.
      if (text.find(' ') == std::string::npos || !std::regex_search(text, std::regex("[a-z]{2}"))) continue;
      if (kNotMessages.count(text) || text.find('`') != std::string::npos || usage.find(text) != std::string::npos)
        continue;
      ++checked;
      EXPECT_NE(index.find(text), std::string::npos) << file << ": \"" << text << "\" is not in the index";
    }
  }
  EXPECT_GT(checked, 100u);
}

}  // namespace

// The examples of the project's documents (docs/*.md), read from their fenced code blocks.
//
// An example is a run of fenced code blocks (fences of three or more backticks at the start
// of a line), told apart by the first words of their info strings:
//   tmpl [NAME]     a template file, named example.tmpl unless NAME is given; several make a
//                   set, parsed in the order they appear
//   json data       the data, passed as -data data.json
//   json NAME       (or text NAME) any other input file, written under NAME
//   sh              the command line, one line
//   output [FILE]   the expected standard output, or the expected content of FILE
//   error           the expected standard error
// Every file and expectation is the block's lines, each ending in a newline. Blocks of other
// kinds (go, text without a name, none) are prose and end an example.
#pragma once
#include <sstream>
#include <string>
#include <vector>

#include "tests/program_run.h"

namespace testing_support {

struct Block {
  int line = 0;  // of the opening fence
  std::vector<std::string> info;
  std::string text;
};

struct File {
  std::string name, text;
};

struct Example {
  std::string document;  // the document's file name, for test listings
  int line = 0;
  std::vector<File> templates;
  std::vector<File> inputs;
  bool hasData = false;
  std::string command;
  std::vector<File> outputs;  // name "" is standard output
  bool hasError = false;
  std::string error;
};

inline std::vector<std::string> words(const std::string& s) {
  std::istringstream in(s);
  std::vector<std::string> w;
  for (std::string x; in >> x;) w.push_back(x);
  return w;
}

inline std::vector<Block> fencedBlocks(const std::string& doc) {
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

inline bool isSetup(const Block& b) {
  if (b.info.empty()) return false;
  const std::string& kind = b.info[0];
  return kind == "tmpl" || kind == "sh" || (kind == "json" && b.info.size() > 1) ||
         (kind == "text" && b.info.size() > 1);
}
inline bool isExpectation(const Block& b) {
  return !b.info.empty() && (b.info[0] == "output" || b.info[0] == "error");
}

// The examples of a document, in order.
inline std::vector<Example> documentExamples(const std::string& path) {
  std::vector<Example> examples;
  Example cur;
  bool started = false, expected = false;
  auto finish = [&] {
    if (started) {
      cur.document = path.substr(path.rfind('/') + 1);
      examples.push_back(cur);
    }
    cur = Example{};
    started = expected = false;
  };
  for (const Block& b : fencedBlocks(testing_support::slurpFile(path))) {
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
inline std::vector<std::string> shellWords(const std::string& line) {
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


// Names an example by its place in its document in test listings.
inline void PrintTo(const Example& ex, std::ostream* os) { *os << "docs/" << ex.document << ":" << ex.line; }

}  // namespace testing_support

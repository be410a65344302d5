/*
 * Splits a manifest into lines and each line into shell-style words. readManifest counts every
 * line, skipped ones too, so numbers match the file, and passes each kept line to splitWords.
 * splitWords builds one word at a time and tracks whether a word has begun. A failure on any line
 * empties the result and puts that line's number before the message.
 */
#include "tools/common/manifest.h"

namespace tools {

bool splitWords(std::string_view line, std::vector<std::string>& words, std::string& error) {
  words.clear();
  std::string word;
  bool inWord = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == ' ' || c == '\t') {
      if (inWord) words.push_back(std::move(word));
      word.clear();
      inWord = false;
      continue;
    }
    // Set before any quote is read, so an empty pair such as '' still gives an empty word: a '' b
    // yields three words.
    inWord = true;
    if (c == '\'') {
      const size_t end = line.find('\'', i + 1);
      if (end == std::string_view::npos) {
        error = "unterminated single quote";
        return false;
      }
      word.append(line.substr(i + 1, end - i - 1));
      i = end;
    } else if (c == '"') {
      for (++i;; ++i) {
        if (i >= line.size()) {
          error = "unterminated double quote";
          return false;
        }
        if (line[i] == '"') break;
        // A backslash before any other character is kept as it is, so "a\nb" keeps both the
        // backslash and the n.
        if (line[i] == '\\' && i + 1 < line.size()) {
          const char next = line[i + 1];
          if (next == '$' || next == '`' || next == '"' || next == '\\') {
            word += next;
            ++i;
            continue;
          }
        }
        word += line[i];
      }
    } else if (c == '\\') {
      if (i + 1 >= line.size()) {
        error = "backslash at the end of the line";
        return false;
      }
      word += line[++i];
    } else {
      word += c;
    }
  }
  if (inWord) words.push_back(std::move(word));
  return true;
}

bool readManifest(std::string_view text, std::vector<ManifestLine>& lines, std::string& error) {
  lines.clear();
  size_t number = 0;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A last line with no newline is still read, and a trailing newline ends the loop without
    // adding an empty line.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    ++number;
    const size_t first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos || line[first] == '#') continue;
    // The entry is added before splitting so its words are filled in place; the clear on failure
    // leaves no partial list behind.
    ManifestLine& entry = lines.emplace_back();
    entry.line = number;
    if (!splitWords(line, entry.words, error)) {
      error = std::to_string(number) + ": " + error;
      lines.clear();
      return false;
    }
  }
  return true;
}

}  // namespace tools

// Manifests: one generator run's options per line, quoted as in a shell, for the programs
// that go through every object type (generate-all.sh runs each line; quilvaron-check checks
// each).
//
// Contract: splitWords() splits one line into words: blanks (space, tab) separate them;
// '...' keeps everything up to the next ' as it is; "..." keeps everything up to the next
// unescaped ", where a backslash before $ ` " \ stands for that character and before
// anything else stays; outside quotes a backslash takes the next character as it is (a
// backslash ending the line is an error). Nothing is expanded: $, ~ and * are plain
// characters. readManifest() reads a whole manifest: lines that are blank or whose first
// non-blank character is # are skipped, every other line is one object type. Both fail
// with a message (readManifest's names the line) and no result on a quote left open.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tools {

bool splitWords(std::string_view line, std::vector<std::string>& words, std::string& error);

struct ManifestLine {
  std::size_t line = 0;  // 1-based, in the manifest
  std::vector<std::string> words;
};

// error is "LINE: MESSAGE" on failure.
bool readManifest(std::string_view text, std::vector<ManifestLine>& lines, std::string& error);

}  // namespace tools

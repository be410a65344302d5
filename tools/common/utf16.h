// Columns counted in UTF-16 code units, as editors and SARIF viewers count them, from the
// byte columns the engine reports.
//
// Contract: utf16Column() takes a text, a 1-based line and a 1-based byte column in it and
// gives the 1-based column in UTF-16 code units: every character before it counts one unit,
// or two above U+FFFF; a byte at which no valid UTF-8 sequence starts counts one, as the
// U+FFFD that shows it. Column 0 (not known) stays 0; a line or column beyond the text is
// counted up to the text's or line's end, then one unit per byte.
#pragma once
#include <cstddef>
#include <string_view>

#include "unicode/unicode.h"

namespace tools {

inline std::size_t utf16Column(std::string_view text, std::size_t line, std::size_t byteColumn) {
  if (byteColumn == 0) return 0;
  std::size_t at = 0;
  for (std::size_t l = 1; l < line && at < text.size(); ++l) {
    const std::size_t eol = text.find('\n', at);
    at = eol == std::string_view::npos ? text.size() : eol + 1;
  }
  const std::size_t end = at + byteColumn - 1;  // the byte the column names
  std::size_t units = 1;
  while (at < end && at < text.size() && text[at] != '\n') {
    const quilvaron::uni::Decoded d = quilvaron::uni::decodeUtf8(text.data() + at, text.size() - at);
    units += d.cp > 0xFFFF ? 2 : 1;
    at += d.len;
  }
  return at < end ? units + (end - at) : units;
}

}  // namespace tools

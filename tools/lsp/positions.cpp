/*
 * Converts between byte offsets and line/UTF-16 positions using the line starts recorded at
 * construction; position() resumes counting from one of its two last answers on the same line when
 * nearer, replacing them alternately.
 */
#include "tools/lsp/positions.h"

#include <algorithm>

namespace lsp {

namespace {

// UTF-16 units of the UTF-8 sequence that starts with byte b (a stray byte counts one).
size_t unitsOf(unsigned char b) { return b >= 0xF0 ? 2 : 1; }
bool continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

}  // namespace

Positions::Positions(std::string_view text) : size_(text.size()) {
  starts_.push_back(0);
  for (size_t i = text.find('\n'); i != std::string_view::npos; i = text.find('\n', i + 1)) starts_.push_back(i + 1);
}

Position Positions::position(std::string_view text, size_t offset) const {
  offset = std::min(offset, size_);
  const size_t line = static_cast<size_t>(std::upper_bound(starts_.begin(), starts_.end(), offset) - starts_.begin()) - 1;
  Mark from{starts_[line], {line, 0}};
  for (const Mark& m : recent_)
    if (m.at.line == line && m.offset <= offset && m.offset > from.offset) from = m;
  Position p = from.at;
  for (size_t i = from.offset; i < offset; ++i) {
    auto b = static_cast<unsigned char>(text[i]);
    if (!continuation(b)) p.character += unitsOf(b);
  }
  recent_[older_] = Mark{offset, p};
  older_ = !older_;
  return p;
}

size_t Positions::offset(std::string_view text, size_t line, size_t character) const {
  size_t i = lineStart(line), units = 0;
  const size_t end = lineEnd(line);
  // Advances over whole UTF-8 sequences, so the result never lands inside one; a character that
  // falls inside a four-byte sequence's pair ends after the pair.
  while (i < end && units < character) {
    units += unitsOf(static_cast<unsigned char>(text[i]));
    ++i;
    while (i < end && continuation(static_cast<unsigned char>(text[i]))) ++i;
  }
  return i;
}

size_t Positions::offsetOfLine(size_t line, size_t column) const {
  const size_t l = line ? line - 1 : 0, begin = lineStart(l);
  return begin + std::min(column, lineEnd(l) - begin);
}

}  // namespace lsp

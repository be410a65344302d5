// Places in a document as the protocol names them (lines from 0, characters counted in UTF-16
// code units) and as the engine names them (1-based lines, byte columns), turned into byte
// offsets of the UTF-8 text and back.
//
// Contract: Positions is built from a text in one pass, recording where each line begins,
// and answers for that text only, which each call is given again (it keeps no pointer into
// it, so it moves with its text). position() costs a binary search plus the bytes between
// the offset and the nearest earlier place on its line among the last two it answered: calls
// in document order (findings, symbols, each range's start then end) cost one pass over the
// text in all, whatever the count of calls or the length of a line. Offsets past the end
// mean the end; lines past the last mean the end of the text; a character or a column past
// its line's end means the end of that line. A byte that starts no UTF-8 sequence counts one
// unit, a four-byte sequence two.
#pragma once
#include <cstddef>
#include <string_view>
#include <vector>

namespace lsp {

struct Position {
  size_t line = 0, character = 0;
};

class Positions {
 public:
  explicit Positions(std::string_view text);

  Position position(std::string_view text, size_t offset) const;
  // The offset of a line (from 0) and a count of UTF-16 units into it.
  size_t offset(std::string_view text, size_t line, size_t character) const;
  // The offset of a 1-based line (0 means the first) and a byte column from 0.
  size_t offsetOfLine(size_t line, size_t column) const;
  // Where line (from 0) begins, and where it ends (its newline, or the end of the text).
  size_t lineStart(size_t line) const { return line < starts_.size() ? starts_[line] : size_; }
  size_t lineEnd(size_t line) const { return line + 1 < starts_.size() ? starts_[line + 1] - 1 : size_; }

 private:
  struct Mark {
    size_t offset = 0;
    Position at;
  };
  std::vector<size_t> starts_;  // the offset of each line's first byte; starts_[0] is 0
  size_t size_ = 0;
  // The last two answers of position() (a range's start and end), where the next may resume.
  mutable Mark recent_[2];
  mutable bool older_ = false;  // which of recent_ the next answer replaces
};

}  // namespace lsp

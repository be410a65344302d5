// Mechanical edits derived from findings and parse errors, shared by the language server's
// quick fixes and quilvaron-check -fix. Each is derived from what the finding or error says
// (its message, hints and fix) and made only when the text at its place agrees, so that the
// edit is the one the words describe.
//
// Contract: the functions only read their inputs and never throw for any text or place;
// offsets are bytes of the file's text. A fix is certain when nothing but the words and the
// text decide it; one that needs a trial (an edit that may not mend the finding) is certain
// only when a trial says the finding is gone, is left out when a trial says it is not, and
// is uncertain without a trial. applyFixes() takes fixes in order of place and leaves out
// one that overlaps a fix taken before it.
#pragma once
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <quilvaron/template.h>

#include "tools/common/outline.h"

namespace tools {

struct Fix {
  std::string title;         // what the edit does, as a menu shows it
  size_t begin = 0, end = 0;  // the bytes [begin, end) it replaces
  std::string replacement;
  bool certain = true;
  size_t tag = 0;  // the caller's own mark, carried along
};

// One file of a parsed and checked set.
struct FixFile {
  std::string_view name;  // its parse name
  std::string_view text;
  const Outline& outline;
  const quilvaron::Error& parseError;             // stage None when the file parsed
  const std::vector<quilvaron::Symbol>& symbols;  // of the whole set
};

// Tries the fix on a copy of the set: true when the finding is gone. It may say false for a
// fix it will not try (too many tried already).
using FixTrial = std::function<bool(const quilvaron::Finding&, const Fix&)>;

// The fixes for the file's parse error: the one close name the parser proposes for an
// unknown function or variable, and the {{end}}s of a file that ends inside open controls.
void parseErrorFixes(const FixFile& file, std::vector<Fix>& out);

// The fixes for a finding of the file standing at offset: a close field or template name, a
// whole number compared with a JSON number written as a double, = for a variable declared
// again inside a loop, and the verb that fits a printf operand of one known kind.
void findingFixes(const FixFile& file, const quilvaron::Finding& f, size_t offset, const FixTrial& trial,
                  std::vector<Fix>& out);

// The text with the fixes made, taken in order of place; a fix that overlaps one taken
// before (an insertion at the very place of another insertion included) goes to `overlapping`
// instead, and a copy of a fix taken is dropped. `applied` gets the fixes made, in order.
std::string applyFixes(std::string_view text, std::vector<Fix> fixes, std::vector<Fix>& applied,
                       std::vector<Fix>& overlapping);

// Where each line of a text begins, to turn a finding's place into an offset.
class LineStarts {
 public:
  explicit LineStarts(std::string_view text);
  // The offset of a 1-based line (0 means the first) and 1-based byte column (0: the line's
  // start); past the end means the end.
  size_t offset(size_t line, size_t column) const;

 private:
  std::vector<size_t> starts_;
  size_t size_ = 0;
};

}  // namespace tools

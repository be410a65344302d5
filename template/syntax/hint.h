// Help for the author: the hints after a failed parse, and the structured form in which
// they (and the checker's hints) are handed on.
//
// Contract: the parser may attach hints to a failed parse (Set::parse). Each hint is one
// line after the error's text and never replaces it; a failure the parser has nothing
// useful to add to gets no hint. A Place is a file's parse name, a 1-based line and a byte
// column from 0, as appendLineColumn() counts them; its text is "FILE:LINE:COLUMN".
// hintText() words one hint; hintOf() gives its words with the place it points to, which
// the public API hands on with the error; the programs print each as a line after the report.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "template/syntax/tree.h"

namespace quilvaron::tmpl {

// A place in a parsed file; line 0 is no place.
struct Place {
  std::string file;
  size_t line = 0;
  size_t column = 0;  // bytes from the start of the line, from 0
};
Place placeOf(const Source& source, size_t offset);
std::string placeText(const Place& place);  // "FILE:LINE:COLUMN"

// A hint as handed on: its words, and the place it points to (no place when it names none).
struct Hint {
  explicit Hint(std::string words, Place where = {}) : text(std::move(words)), place(std::move(where)) {}
  std::string text;
  Place place;
};

enum class HintKind : uint8_t {
  Unclosed,      // `what` opened at `at` is not closed; `closer` closes it
  AlsoUnclosed,  // `count` enclosing structures are not closed either; the innermost of
                 // them is `what`, opened at `at`
  CommentEnd,    // the comment opened at `at` ends with "*/" at `other`, not followed by "}}"
  SimilarNames,  // the unknown name may be meant as one of `names`
  NothingOpen,   // an end or else marker with nothing open: the {{end}} at `other` closed
                 // `what`, opened at `at`
  NoElse,        // an else marker in `what` (define or block) opened at `at`
  SecondElse,    // `what` opened at `at` already has its {{else}}, at `other`
  ElseIfOnlyIf,  // an "else if" in `what` (range or with) opened at `at`
  DefineInBody,  // a define clause inside `what`, opened at `at`
  Redefined,     // the template `what` was already given a body at `at`
};

struct ParseHint {
  HintKind kind = HintKind::Unclosed;
  std::string what;                // the construct or name the hint is about
  Place at;                        // where it was opened or defined
  Place other;                     // a second place, for the kinds that name one
  std::string closer;              // what closes it
  std::vector<std::string> names;  // candidate names, closest first
  size_t count = 0;
};

std::string hintText(const ParseHint& h);
// The hint's words and the place it is mainly about: the second place for the kinds that
// name one (the "*/", the {{end}}, the first {{else}}), else where the structure was opened
// or the template defined; no place for SimilarNames.
Hint hintOf(const ParseHint& h);

// The candidates that `name` may be a misspelling of: those nearest to it, in the order of
// their names, at most `limit`. Letters are compared without case. Nearness counts the
// single-character edits (insert, delete, replace, swap of neighbours) that turn one into
// the other; a candidate is close when that takes at most two edits and at most half as
// many as `name` has characters, so a short name is not matched by names it has nothing in
// common with. Only the candidates at the smallest distance found are returned, so a name
// that differs only in case is suggested alone.
std::vector<std::string_view> closestNames(std::string_view name,
                                           std::span<const std::string_view> candidates,
                                           size_t limit = 3);

}  // namespace quilvaron::tmpl

// Help for the author after a template file failed to parse.
//
// Contract: the parser may attach hints to a failed parse (Set::parse). Each hint is one
// line after the error's text and never replaces it; a failure the parser has nothing
// useful to add to gets no hint. Places are "FILE:LINE:COLUMN" as appendLineColumn()
// counts them. hintText() words one hint; the public API hands the texts on with the
// error, and the programs print each as a line after the report.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quilvaron::tmpl {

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
  std::string at;                  // where it was opened or defined
  std::string other;               // a second place, for the kinds that name one
  std::string closer;              // what closes it
  std::vector<std::string> names;  // candidate names, closest first
  size_t count = 0;
};

std::string hintText(const ParseHint& h);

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

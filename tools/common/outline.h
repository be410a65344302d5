// The structure of a template text read without the parser, so that it is there for a text
// that does not parse: its actions, the strings and comments inside them, and the controls
// (define, block, if, range, with) each with where it opens, where its else branches are and
// where it ends.
//
// Contract: outline() reads the text once, left to right, with no recursion; it never fails.
// An action runs from "{{" to the first "}}" outside a string; a comment action from "{{/*"
// to "*/}}" (trim markers allowed). A control left open at the end of the text ends there
// (closed false); an {{end}} with nothing open is ignored. At most kMaxOutlineDepth controls
// are open at once: deeper ones are not recorded as controls (their text still is actions).
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tools {

inline constexpr size_t kMaxOutlineDepth = 10000;

struct Outline {
  struct Span {
    size_t begin = 0, end = 0;  // [begin, end) in bytes
  };
  struct Action : Span {
    std::string_view keyword;  // the first word (if, range, end, template, ...), else empty
    size_t keywordAt = 0;      // where it begins
    bool comment = false;
    bool closed = true;  // ended by its "}}" (a comment by "*/}}")
  };
  struct Quoted : Span {
    bool closed = true;  // has its closing delimiter
  };
  struct Control {
    std::string_view keyword;  // define, block, if, range, with
    std::string name;          // the template name of a define or block, unquoted
    Span nameAt;               // where that name is, quotes included
    Span open;                 // the opening action
    Span close;                // the {{end}} action; begin == end == text end when not closed
    std::vector<Span> elses;   // its {{else}} actions
    size_t parent = npos;      // the index of the enclosing control
    bool closed = false;
  };
  static constexpr size_t npos = static_cast<size_t>(-1);

  std::vector<Action> actions;
  std::vector<Quoted> strings;  // quoted, raw and character constants inside actions, delimiters included
  std::vector<Control> controls;  // in order of their opening

  // The innermost control whose extent (its opening action to the end of its {{end}}) holds
  // offset; npos when none.
  size_t controlAt(size_t offset) const;
  // The action the cursor at offset is in (after its first byte, before its end or at the
  // end of one not closed); null when none.
  const Action* actionAt(size_t offset) const;
  // The string of an action the cursor at offset is in (after its opening delimiter, before
  // its closing one or at the end of one not closed); null when none.
  const Quoted* stringAt(size_t offset) const;
  // Whether offset falls inside a comment action, or inside a string of an action.
  bool inCommentOrString(size_t offset) const;
};

Outline outline(std::string_view text);

// A byte of a name: letters, digits, "_" and every byte of a non-ASCII character.
bool nameChar(char c);

}  // namespace tools

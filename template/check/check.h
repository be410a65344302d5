// The template checker: finds, before any run, the actions of a parsed set that fail or print
// an error marker when rendered with data of a given shape.
//
// Contract: checkSet() reads the set (every template of every parsed file, also those a
// later file replaced) and returns its findings ordered by file, place and check. An error
// is certain: rendering that action with data of the shape fails, or prints an error marker.
// What the checker cannot be sure of is a warning or nothing. Templates named in `entries`
// are checked with `data` as dot; a template invoked by {{template}} or {{block}} is checked
// with the value its invocation passes; every other template with a dot that may be
// anything. Actions are checked whether or not a given value would reach them. The work is
// linear in the size of the templates (a template is checked once per distinct shape it is
// called with, up to a small bound); nesting is bounded by the calling thread's stack. With
// maxFindings set, the walk ends at the finding that reaches it. With dots set, the walk also
// tells the shape dot has over every list it checks (a template's body, a branch of if, with
// or range), once per shape the list is checked with.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "template/check/shape.h"
#include "template/set.h"
#include "template/syntax/hint.h"

namespace quilvaron::tmpl::check {

struct Finding {
  bool error = true;  // else a warning
  std::string check;  // the check's stable name
  std::string file;   // the template file's base name
  uint32_t offset = 0;
  size_t line = 0;    // 1-based
  size_t column = 0;  // 0-based byte column, as execution reports count it
  std::string message;
  std::vector<Hint> hints;  // further lines, each with the place it names
  std::string fix;
};

// The shape dot has over a list of a template: from its first item to the "{{" that ends it.
struct DotAt {
  const Source* source = nullptr;
  uint32_t begin = 0, end = 0;
  bool body = false;  // the template's whole body, where $ is this dot
  Shape dot;
};

struct Options {
  std::vector<std::string> entries;  // rendered with `data` as dot
  Shape data = Shape::any();
  // What the set's own functions return, by name; a function not listed may return anything.
  std::map<std::string, Shape, std::less<>> results;
  // Stop once this many findings are found (0: no limit); see the public CheckOptions.
  size_t maxFindings = 0;
  std::vector<DotAt>* dots = nullptr;  // receives the dots of the lists checked, when set
};

std::vector<Finding> checkSet(const Set& set, const Options& options);

}  // namespace quilvaron::tmpl::check

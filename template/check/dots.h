// The names .Name can read where dot has a given shape, for editors that complete them.
//
// Contract: dotSpans() merges the dots a check walk met (check.h's DotAt) into one span per
// list of a template, in order of file name and place: the names of every shape the list was
// checked with (the fields of a record, the members of a JSON map, the keys of a text map),
// each once and sorted, with the kinds reading it gives; `complete` is false when some shape
// may have names that are not known (dot may be anything, a record of unknown fields, a map
// of unknown keys), and `anything` tells that dot may be any value at all. A dot that can be
// no record or map has no names and is complete.
#pragma once
#include <string>
#include <vector>

#include "template/check/check.h"

namespace quilvaron::tmpl::check {

struct DotName {
  std::string name;
  std::string kinds;   // in words: "text", "a JSON map or no value"
  std::string record;  // the type of the record holding it as a field; empty for a map key
};

struct DotSpan {
  std::string file;
  uint32_t begin = 0, end = 0;
  bool body = false;
  bool complete = true;
  bool anything = false;  // some shape allows every kind
  std::vector<DotName> names;
};

std::vector<DotSpan> dotSpans(const std::vector<DotAt>& walked);

}  // namespace quilvaron::tmpl::check

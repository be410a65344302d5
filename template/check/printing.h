// What formatted printing meets inside a container: a list, map or record operand is printed
// element by element, key by key and field by field with the directive's verb, and each of
// those that the verb does not fit prints an error marker.
//
// Contract: markerInside() judges the container kinds of a shape (its other kinds are the
// caller's to judge) for a verb other than T, p and w, which the printer applies to the
// operand itself. Always: every value of those kinds prints a marker inside; Never: none
// does; Maybe: the shape does not tell. A shape sampled from a value knows exactly what it
// holds; otherwise the known parts decide (a record has all its fields, a map with known
// members has them), and an unknown part or a list that may be empty leaves Maybe. Parts
// nested deeper than limits::kMaxShapeDepth are not looked into.
#pragma once
#include "template/check/shape.h"

namespace quilvaron::tmpl::check {

enum class Marker : uint8_t { Never, Maybe, Always };

Marker markerInside(const Shape& s, char32_t verb);

// The kinds that print with the verb without the bad-verb marker (JSON null standing for a
// null element or map value).
Kinds kindsFitting(char32_t verb);

}  // namespace quilvaron::tmpl::check

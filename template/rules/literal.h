// What a constant word gives as a command or an argument: one reading for the evaluator and
// the checker.
//
// Contract: constantType gives the type of a boolean, string or number constant where any
// value is taken (a command, an any-value or value-itself parameter): a number takes its type
// from how it was written: complex with an "i", a double with a point or an exponent (the
// "e" of a hexadecimal integer is a digit), else an integer. An integer beyond the integer
// range sets `overflow` (and gives Int); a number with none of these readings gives Absent.
// constantFits tells whether a constant fits a parameter of a fixed type (text, boolean,
// integer, unsigned, double, complex); when not, `expected` names the sort of constant the
// parameter wanted, or is null for a parameter no constant fits.
#pragma once
#include "template/syntax/tree.h"
#include "template/value/func.h"

namespace quilvaron::tmpl::rules {

Type constantType(const Node* n, bool& overflow);
bool constantFits(Param p, const Node* n, const char*& expected);

}  // namespace quilvaron::tmpl::rules

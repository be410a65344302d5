/*
 * Reads constant words for the evaluator and the checker. constantType picks the type of a
 * boolean, string or number node from the parser's flags and its written form. constantFits checks
 * a constant against a fixed-type parameter and names the wanted sort.
 */
#include "template/rules/literal.h"

namespace quilvaron::tmpl::rules {
namespace {

// "0x1F" is a hexadecimal integer; "0x1p4" and "0x" are not.
bool hexInteger(std::string_view s) {
  // Rejecting a p leaves out hexadecimal floats, so "0x1E" stays an integer although it holds an
  // E.
  return s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X') && s.find_first_of("pP") == s.npos;
}

}  // namespace

Type constantType(const Node* n, bool& overflow) {
  overflow = false;
  if (n->kind == NodeKind::Bool) return Type::Bool;
  if (n->kind == NodeKind::String) return Type::Text;
  if (n->kind != NodeKind::Number) return Type::Absent;
  auto* num = static_cast<const NumberNode*>(n);
  std::string_view text = num->text;
  if (num->isComplex) return Type::Complex;
  // A number also readable as a float counts as Double only when its text shows a point or
  // exponent; otherwise it falls through to the integer readings.
  if (num->isFloat && !hexInteger(text) && text.find_first_of(".eEpP") != text.npos) return Type::Double;
  if (num->isInt) return Type::Int;
  if (num->isUint) {
    // An unsigned-only reading lies beyond the integer range, so it is reported as overflow while
    // still typed Int.
    overflow = true;
    return Type::Int;
  }
  return Type::Absent;
}

bool constantFits(Param p, const Node* n, const char*& expected) {
  auto* num = n->kind == NodeKind::Number ? static_cast<const NumberNode*>(n) : nullptr;
  switch (p) {
    case Param::Bool: expected = "bool"; return n->kind == NodeKind::Bool;
    case Param::Text: expected = "string"; return n->kind == NodeKind::String;
    case Param::Int: expected = "integer"; return num && num->isInt;
    case Param::Uint: expected = "unsigned integer"; return num && num->isUint;
    case Param::Double: expected = "float"; return num && num->isFloat;
    case Param::Complex: expected = "complex"; return num && num->isComplex;
    default: expected = nullptr; return false;
  }
}

}  // namespace quilvaron::tmpl::rules

// What the built-ins and range take, by kind: one rule for the evaluator and the checker.
//
// Contract: every function looks at the kind of an operand after opening (a slot is the kind
// it holds, JSON null is absent) and never at its value. compareFault sorts a pair of
// comparison operands: both must have a comparison kind (boolean, integer, unsigned byte,
// double, complex, text), of one kind except that an integer and a byte compare, and the
// ordering comparisons (lt, le, gt, ge) take neither booleans nor complex numbers.
// sliceFault gives the first reason slice refuses an operand for a number of indexes.
#pragma once
#include <cstddef>
#include <cstdint>

#include "template/value/value.h"

namespace quilvaron::tmpl::rules {

inline bool comparable(Type t) {
  return t == Type::Bool || t == Type::Int || t == Type::Byte || t == Type::Double || t == Type::Complex ||
         t == Type::Text;
}
inline bool integerKind(Type t) { return t == Type::Int || t == Type::Byte; }

enum class CompareFault : uint8_t { None, Invalid, Incompatible };
inline CompareFault compareFault(bool ordered, Type a, Type b) {
  if (!comparable(a) || !comparable(b)) return CompareFault::Invalid;
  if (a != b && !(integerKind(a) && integerKind(b))) return CompareFault::Incompatible;
  if (ordered && (a == Type::Bool || a == Type::Complex)) return CompareFault::Invalid;
  return CompareFault::None;
}
// The built-ins' failure text for a fault.
const char* compareFaultText(CompareFault f);

// len: text, lists and maps.
inline bool hasLength(Type t) {
  return t == Type::Text || t == Type::JsonList || t == Type::TextMap || t == Type::JsonMap;
}

// range: lists and maps, and absent (which runs the else part).
inline bool rangeable(Type t) {
  return t == Type::JsonList || t == Type::TextMap || t == Type::JsonMap || t == Type::Absent;
}

// index: what a container is indexed by (Int standing for the integer kinds); Absent when
// the kind cannot be indexed.
inline Type indexKey(Type container) {
  switch (container) {
    case Type::Text:
    case Type::JsonList: return Type::Int;
    case Type::TextMap:
    case Type::JsonMap: return Type::Text;
    default: return Type::Absent;
  }
}

enum class SliceFault : uint8_t { None, Nil, TooMany, Kind, ThreeOnText };
inline SliceFault sliceFault(Type t, size_t indexes) {
  if (t == Type::Absent) return SliceFault::Nil;
  if (indexes > 3) return SliceFault::TooMany;
  if (t != Type::Text && t != Type::JsonList) return SliceFault::Kind;
  if (t == Type::Text && indexes == 3) return SliceFault::ThreeOnText;
  return SliceFault::None;
}

}  // namespace quilvaron::tmpl::rules

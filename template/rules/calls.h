// How a call takes its arguments: one rule for the evaluator and the checker.
//
// Contract: arityFault counts the words and the piped value against a function's parameters
// and gives the engine's failure text ("wrong number of args for NAME: want N got M"), or ""
// when the count is right. paramOfWord and paramOfPiped give the parameter each argument is
// converted to. nullType gives the type a parameter receives for nil or for an absent
// argument, when it can be null at all. receives decides the conversion of one argument type
// to a parameter: the type the function then sees, or false when the parameter refuses it.
#pragma once
#include <string>

#include "template/value/func.h"

namespace quilvaron::tmpl::rules {

// The parameters before the variadic part (all of them for a fixed count).
inline size_t fixedParams(const Function& fn) {
  return fn.variadic && !fn.params.empty() ? fn.params.size() - 1 : fn.params.size();
}

// Whether the words and the piped value are as many as fn takes (arityFault is "" then).
inline bool arityFits(const Function& fn, size_t words, bool piped) {
  size_t n = words + (piped ? 1 : 0);
  return fn.variadic && !fn.params.empty() ? n >= fixedParams(fn) : n == fixedParams(fn);
}

std::string arityFault(const Function& fn, size_t words, bool piped);

// The parameter of word i (0 after the function's name); the variadic element past the
// fixed ones.
inline Param paramOfWord(const Function& fn, size_t i) {
  return i < fixedParams(fn) ? fn.params[i] : fn.params.back();
}

// The piped value fills the last fixed parameter when the words stopped short of the
// variadic part, else the last parameter (or the variadic element).
inline Param paramOfPiped(const Function& fn, size_t words) {
  bool variadic = fn.variadic && !fn.params.empty();
  size_t fixed = fixedParams(fn);
  return variadic && words + 1 == fixed ? fn.params[fixed - 1] : fn.params.back();
}

// Nothing for an any-value parameter, absent for value itself, a container never filled for
// the map and list parameters; false for the others, which cannot be null.
inline bool nullType(Param p, Type& t) {
  switch (p) {
    case Param::Any: t = Type::Nothing; return true;
    case Param::Itself: t = Type::Absent; return true;
    case Param::TextMap: t = Type::TextMap; return true;
    case Param::JsonMap: t = Type::JsonMap; return true;
    case Param::JsonList: t = Type::JsonList; return true;
    default: return false;
  }
}

// An argument of type t (for a slot, `held` is the type of what it holds, Nothing for JSON
// null) given to a parameter of kind p: value itself takes it unconverted; absent becomes the
// parameter's null; any value takes a slot's content (Nothing included); a fixed type takes a
// slot's content when that is of the type, and a value of the type.
inline bool receives(Param p, Type t, Type held, Type& got) {
  if (t == Type::Absent) return nullType(p, got);
  if (p == Param::Itself) {
    got = t;
    return true;
  }
  Type v = t == Type::Slot ? held : t;
  if (p == Param::Any) {
    got = v;
    return true;
  }
  got = v;
  return v == acceptedType(p);
}

}  // namespace quilvaron::tmpl::rules

// Function descriptors and the function table that templates call through.
//
// Contract: a Function describes one callable name: its parameter kinds in order (for a
// variadic function the last entry is the element kind of the variadic part), whether it
// is variadic, and its implementation. An implementation receives the
// already counted and converted arguments and either sets result and returns true, or sets
// error to the failure text and returns false; the engine then reports
// "error calling NAME: TEXT". Implementations never throw.
#pragma once
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "template/value/value.h"

namespace quilvaron::tmpl {

enum class Param : uint8_t {
  Text,
  Bool,
  Int,
  Uint,
  Double,
  Complex,
  Any,      // any value: receives the value, a slot's content, or Nothing for absent / JSON null
  Itself,   // value itself: receives the argument unconverted, Absent and slots included
  TextMap,  // exactly these types
  JsonMap,
  JsonList,
  Record,
};

// The name of a parameter type in messages ("expected %s", "cannot assign nil to %s").
std::string_view paramTypeName(Param p);
// The value type a parameter of a fixed type accepts; Absent for Any and Itself, which
// accept everything.
Type acceptedType(Param p);

// A plain function or a callable carrying its own state.
using FunctionImpl = std::function<bool(std::span<const Value> args, Value& result, std::string& error)>;

// Which built-in function a descriptor is: rendering runs the commonest ones without the
// general call (None for every function a set adds, whatever its name).
enum class Builtin : uint8_t { None, Len, Not, Eq, Ne, Printf };

struct Function {
  std::string name;
  std::vector<Param> params;
  bool variadic = false;
  FunctionImpl impl = nullptr;
  Builtin builtin = Builtin::None;
};

// Name -> function. Functions added to a set are found before built-ins of the same name.
class FunctionTable {
 public:
  void add(Function f);
  const Function* find(std::string_view name) const;  // null when unknown
  std::span<const Function> entries() const { return funcs_; }
 private:
  std::vector<Function> funcs_;
};

// The nineteen built-in functions (and, call, html, index, slice, js, len, not, or, print,
// printf, println, urlquery, eq, ge, gt, le, lt, ne).
const std::vector<Function>& builtinFunctions();

}  // namespace quilvaron::tmpl

// The program's five template functions. Arguments arrive converted by the engine: texts for
// title and lower, any values (Nothing for absent or JSON null, a slot's content for a slot)
// for neq and isInt, and a key-field map (possibly never filled) for isPresent.
#include "tools/main/funcs.h"

#include <string>

#include "tools/main/textcase.h"

namespace {

using tmpl::Type;
using tmpl::Value;
using Args = std::span<const Value>;

bool title(Args args, Value& result, std::string&) {
  result = Value::text(titleCase(args[0].str()));
  return true;
}

bool lower(Args args, Value& result, std::string&) {
  result = Value::text(lowerCase(args[0].str()));
  return true;
}

// True unless both values have the same type and equal contents; values of a type without
// equality (maps, lists, records) cannot be compared.
bool neq(Args args, Value& result, std::string& error) {
  const Value& x = args[0];
  const Value& y = args[1];
  bool differ;
  if (x.type() != y.type()) {
    differ = true;
  } else {
    switch (x.type()) {
      case Type::Absent:
      case Type::Nothing: differ = false; break;
      case Type::Text: differ = x.str() != y.str(); break;
      case Type::Int:
      case Type::Byte: differ = x.i() != y.i(); break;
      case Type::Bool: differ = x.b() != y.b(); break;
      case Type::Double: differ = x.d() != y.d(); break;
      case Type::Complex: differ = x.re() != y.re() || x.im() != y.im(); break;
      default:
        error = "runtime error: comparing uncomparable type ";
        error.append(x.typeName());
        return false;
    }
  }
  result = Value::boolean(differ);
  return true;
}

bool isInt(Args args, Value& result, std::string&) {
  result = Value::boolean(args[0].is(Type::Int) || args[0].is(Type::Double));
  return true;
}

bool isPresent(Args args, Value& result, std::string&) {
  result = Value::boolean(args[0].size() != 0);
  return true;
}

}  // namespace

void registerProgramFunctions(tmpl::FunctionTable& table) {
  using P = tmpl::Param;
  table.add({"title", {P::Text}, false, false, title});
  table.add({"lower", {P::Text}, false, false, lower});
  table.add({"neq", {P::Any, P::Any}, false, false, neq});
  table.add({"isInt", {P::Any}, false, false, isInt});
  table.add({"isPresent", {P::JsonMap}, false, false, isPresent});
}

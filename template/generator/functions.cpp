// The generator's five template functions. Arguments arrive converted by the engine: texts for
// title and lower, any values (Nothing for absent or JSON null, a slot's content for a slot)
// for neq and isInt, and a key-field map (possibly never filled) for isPresent.
#include "template/generator/functions.h"

#include <string>

#include "template/api_bridge.h"

namespace quilvaron {
namespace {

using Args = std::span<const Value>;

bool title(Args args, Value& result, std::string&) {
  result = Value::text(titleCase(args[0].asText()));
  return true;
}

bool lower(Args args, Value& result, std::string&) {
  result = Value::text(lowerCase(args[0].asText()));
  return true;
}

// True unless both values have the same type and equal contents; values of a type without
// equality (maps, lists, records) cannot be compared.
bool neq(Args args, Value& result, std::string& error) {
  const Value& x = args[0];
  const Value& y = args[1];
  bool differ;
  if (x.kind() != y.kind()) {
    differ = true;
  } else {
    switch (x.kind()) {
      case Kind::Absent:
      case Kind::Nothing: differ = false; break;
      case Kind::Text: differ = x.asText() != y.asText(); break;
      case Kind::Int:
      case Kind::Byte: differ = x.asInt() != y.asInt(); break;
      case Kind::Bool: differ = x.asBool() != y.asBool(); break;
      case Kind::Double: differ = x.asDouble() != y.asDouble(); break;
      case Kind::Complex: differ = x.real() != y.real() || x.imag() != y.imag(); break;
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
  result = Value::boolean(args[0].kind() == Kind::Int || args[0].kind() == Kind::Double);
  return true;
}

bool isPresent(Args args, Value& result, std::string&) {
  result = Value::boolean(args[0].size() != 0);
  return true;
}

struct ProgramFunction {
  const char* name;
  std::vector<Param> params;
  bool (*body)(Args, Value&, std::string&);
};

const std::vector<ProgramFunction>& programFunctions() {
  using P = Param;
  static const std::vector<ProgramFunction> functions = {
      {"title", {P::Text}, title},
      {"lower", {P::Text}, lower},
      {"neq", {P::Any, P::Any}, neq},
      {"isInt", {P::Any}, isInt},
      {"isPresent", {P::JsonMap}, isPresent},
  };
  return functions;
}

}  // namespace

void addGeneratorFunctions(TemplateSet& set) {
  for (const ProgramFunction& f : programFunctions()) set.addFunction(f.name, f.params, f.body);
}

void tmpl::addGeneratorFunctions(FunctionTable& table) {
  for (const ProgramFunction& f : programFunctions())
    table.add(quilvaron::detail::internalFunction(f.name, f.params, false, f.body));
}

}  // namespace quilvaron

/*
 * Maps each parameter kind to the type name shown for it and to the value type it accepts, and
 * keeps functions in a table keyed by name. Lookup and insertion both scan the table in order, and
 * adding a function whose name is already present replaces the earlier one.
 */
#include "template/value/func.h"

namespace quilvaron::tmpl {

std::string_view paramTypeName(Param p) {
  switch (p) {
    case Param::Text: return typeName(Type::Text);
    case Param::Bool: return typeName(Type::Bool);
    case Param::Int: return typeName(Type::Int);
    // Uint and Record have names of their own rather than a Type's name, and Uint accepts Byte
    // values (see acceptedType).
    case Param::Uint: return "uint";
    case Param::Double: return typeName(Type::Double);
    case Param::Complex: return typeName(Type::Complex);
    case Param::Any: return typeName(Type::Slot);
    case Param::Itself: return "value";
    case Param::TextMap: return typeName(Type::TextMap);
    case Param::JsonMap: return typeName(Type::JsonMap);
    case Param::JsonList: return typeName(Type::JsonList);
    case Param::Record: return "record";
  }
  return "?";
}

Type acceptedType(Param p) {
  switch (p) {
    case Param::Text: return Type::Text;
    case Param::Bool: return Type::Bool;
    case Param::Int: return Type::Int;
    case Param::Uint: return Type::Byte;
    case Param::Double: return Type::Double;
    case Param::Complex: return Type::Complex;
    case Param::TextMap: return Type::TextMap;
    case Param::JsonMap: return Type::JsonMap;
    case Param::JsonList: return Type::JsonList;
    case Param::Record: return Type::Record;
    // Any and Itself accept no single type, so they fall out of the switch and get Absent, as does
    // any value outside the enumeration.
    case Param::Any:
    case Param::Itself: break;
  }
  return Type::Absent;
}

// Linear scan: a duplicate name overwrites the existing entry in its place, so order and size stay
// unchanged; only a new name is appended.
void FunctionTable::add(Function f) {
  for (auto& g : funcs_)
    if (g.name == f.name) {
      g = std::move(f);
      return;
    }
  funcs_.push_back(std::move(f));
}

// The returned pointer points into funcs_; a later add that appends may reallocate the vector and
// leave it dangling.
const Function* FunctionTable::find(std::string_view name) const {
  for (const auto& f : funcs_)
    if (f.name == name) return &f;
  return nullptr;
}

}  // namespace quilvaron::tmpl

// Temporary stand-in.
#include "tools/jsonschema/schema.h"
namespace jsonschema {
std::string Parse(std::string_view, Root&) { return "not implemented"; }
std::unique_ptr<Schema> parseSchema(const std::string&) { return nullptr; }
std::string getPrimitiveTypeName(std::string_view) { return "undefined"; }
}  // namespace jsonschema

// Schema documents: the records a JSON Schema file decodes into, and reading them.
//
// Contract: Parse() decodes a document text into a fresh Root by the decoding rules of this
// program (syntax first; exact then case-folded key matching; repeated keys applied in
// order; null rules; the first kind mismatch reported after decoding to the end). It returns
// the error text, empty on success. parseSchema() reads a file whole, decodes it, and on
// failure writes one failure line to standard error and returns null.
#pragma once
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace jsonschema {

struct Schema;
// Entry value null: the entry's JSON value was null (an entry that holds no node).
using SchemaMap = std::map<std::string, std::unique_ptr<Schema>>;

struct Schema {
  std::string Title;                                // "title"
  std::string ID;                                   // "id"
  std::string Type;                                 // "type"
  std::string Description;                          // "description"
  bool Readonly = false;                            // "readonly"
  std::optional<std::vector<std::string>> Enums;    // "enum"; nullopt: no list
  std::optional<SchemaMap> Definitions;             // "Definitions"; nullopt: no map
  std::optional<SchemaMap> Properties;              // "Properties"; nullopt: no map
  std::string Reference;                            // "$ref"
};

struct Root {
  Schema schema;
  std::string SchemaType;  // "$schema"
};

std::string Parse(std::string_view schema, Root& root);

// Null after a read or decoding failure (the failure line has been written).
std::unique_ptr<Schema> parseSchema(const std::string& inputFile);

// "float64", "string", "bool", "int"; "" for "null", "array", "object"; else "undefined".
std::string getPrimitiveTypeName(std::string_view schemaType);

}  // namespace jsonschema

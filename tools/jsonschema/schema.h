// Schema documents: the records a JSON Schema file decodes into, and reading them.
//
// Contract: Parse() decodes a document text into a fresh Root by the decoding rules of this
// program (syntax first; exact then case-folded key matching; repeated keys applied in
// order; null rules; the first kind mismatch, with the path to its value, reported after
// decoding to the end). It returns the error text, empty on success. parseSchema() reads a
// file whole, decodes it, and on failure writes one failure line to standard error and
// returns null.
#pragma once
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "util/fileio.h"

namespace qvgen::jsonschema {

// An optional value kept behind one pointer: a node without a list or map costs 8 bytes per
// field instead of the whole container, which keeps the many nodes of a large document small.
// It offers the std::optional operations the program uses.
template <class T>
class Optional {
 public:
  T& emplace() {
    p_ = std::make_unique<T>();
    return *p_;
  }
  void reset() { p_.reset(); }
  bool has_value() const { return p_ != nullptr; }
  explicit operator bool() const { return p_ != nullptr; }
  T& operator*() { return *p_; }
  const T& operator*() const { return *p_; }
  T* operator->() { return p_.get(); }
  const T* operator->() const { return p_.get(); }

 private:
  std::unique_ptr<T> p_;
};

struct Schema;
// Entry value null: the entry's JSON value was null (an entry that holds no node).
using SchemaMap = std::map<std::string, std::unique_ptr<Schema>>;

struct Schema {
  std::string Title;                                // "title"
  std::string ID;                                   // "id"
  std::string Type;                                 // "type"
  std::string Description;                          // "description"
  bool Readonly = false;                            // "readonly"
  Optional<std::vector<std::string>> Enums;              // "enum"; empty box: no list
  Optional<SchemaMap> Definitions;                       // "Definitions"; empty box: no map
  Optional<SchemaMap> Properties;                        // "Properties"; empty box: no map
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
// The same choice as a small number, for Property::type: the name is primitiveName(index).
uint8_t primitiveIndex(std::string_view schemaType);
std::string_view primitiveName(uint8_t index);
constexpr uint8_t kPrimitiveCount = 6;
constexpr uint8_t kNoPrimitive = 4;  // "null", "array", "object": the empty name

// What the rest of the program reads of a document: the top-level id and, of each top-level
// property, the primitive type name of its type word and its read-only mark. Reading an
// outline checks every value's kind exactly as full decoding does and reports the same
// errors; it only keeps less.
// Sixteen bytes, as a large document has hundreds of thousands of them.
struct Property {
  const char* keyData = nullptr;   // into Outline::keys
  uint32_t keySize = 0;
  uint8_t type = 5;                // primitiveIndex(); 5: "undefined", as for no type word
  bool readonly = false;
  bool node = false;               // false: the entry's JSON value was null
  std::string_view key() const { return {keyData, keySize}; }
};

// Copies of keys, kept in large blocks that never move.
class KeyStore {
 public:
  std::string_view keep(std::string_view key);
  void clear();

 private:
  std::vector<std::unique_ptr<char[]>> blocks_;
  size_t used_ = 0;  // in the last block
  size_t room_ = 0;  // left in the last block
};

struct Outline {
  std::string ID;
  // In document order, repeated keys included: of equal keys the last one stands (a map holds
  // that one), and null clearing the map leaves only the entries after it. The keys are
  // copies, so the document's bytes need not outlive the decoding.
  std::deque<Property> Properties;  // grows without moving or copying
  KeyStore keys;

  // Lets the properties and their keys go; ID stays. The one reader of the properties (the
  // field table, takeFieldTable) calls it when done with them, so that they are not held in
  // memory beside everything built from them.
  void releaseProperties();
};

// Parse keeping only the outline (the properties only when asked for). The same error text as
// Parse.
std::string ParseOutline(std::string_view schema, Outline& outline, bool properties);

// parseSchema keeping only the outline; the properties only when asked for. Null after a
// read or decoding failure (the failure line has been written).
std::unique_ptr<Outline> parseSchemaOutline(const std::string& inputFile, bool properties);
// The same with the failure line (ending in a newline) set in failure instead of written.
std::unique_ptr<Outline> parseSchemaOutline(const std::string& inputFile, bool properties, std::string& failure);

}  // namespace qvgen::jsonschema

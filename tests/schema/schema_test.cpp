#include <gtest/gtest.h>

#include <string>

#include "tests/big_stack.h"
#include "tools/jsonschema/schema.h"

using namespace qvgen;  // the generator's code

using jsonschema::Parse;
using jsonschema::Root;
using jsonschema::Schema;

namespace {

Root decode(std::string_view text) {
  Root root;
  std::string err = Parse(text, root);
  EXPECT_EQ(err, "") << text;
  return root;
}

TEST(SchemaDecode, FieldsAndNesting) {
  Root r = decode(R"({
    "$schema": "http://example/schema#", "title": "T", "id": "widget", "type": "object",
    "description": "D", "readonly": true, "enum": ["a", null], "$ref": "#/x",
    "definitions": {"d": {"type": "string", "$schema": 7}},
    "properties": {
      "port": {"type": "integer", "readonly": false, "minimum": 5, "required": [1, {}]},
      "nested": {"type": "object", "properties": {"inner": {"type": "number"}}},
      "empty": null
    }})");
  const Schema& s = r.schema;
  EXPECT_EQ(r.SchemaType, "http://example/schema#");
  EXPECT_EQ(s.Title, "T");
  EXPECT_EQ(s.ID, "widget");
  EXPECT_EQ(s.Type, "object");
  EXPECT_EQ(s.Description, "D");
  EXPECT_TRUE(s.Readonly);
  EXPECT_EQ(s.Reference, "#/x");
  ASSERT_TRUE(s.Enums);
  EXPECT_EQ(*s.Enums, (std::vector<std::string>{"a", ""}));
  ASSERT_TRUE(s.Definitions);
  EXPECT_EQ(s.Definitions->at("d")->Type, "string");  // "$schema" inside a node is skipped
  ASSERT_TRUE(s.Properties);
  ASSERT_EQ(s.Properties->size(), 3u);
  EXPECT_EQ(s.Properties->at("port")->Type, "integer");
  EXPECT_FALSE(s.Properties->at("port")->Readonly);
  EXPECT_EQ(s.Properties->at("nested")->Properties->at("inner")->Type, "number");
  EXPECT_EQ(s.Properties->count("empty"), 1u);
  EXPECT_EQ(s.Properties->at("empty"), nullptr);
}

TEST(SchemaDecode, EmptyDocuments) {
  for (const char* text : {"null", " {} ", R"({"$id": "widget", "ID_": "x"})"}) {
    Root r = decode(text);
    EXPECT_EQ(r.schema.ID, "") << text;
    EXPECT_FALSE(r.schema.Properties) << text;
    EXPECT_FALSE(r.schema.Enums) << text;
  }
}

TEST(SchemaDecode, KeyMatching) {
  struct Case {
    const char* key;
    bool fillsProperties;
  };
  const Case cases[] = {
      {"properties", true}, {"Properties", true}, {"PROPERTIES", true},
      {"propertie\xC5\xBF", true},   // long s for the last s
      {"PROPERTIE\xC5\xBF", true},
      {"propertie\\u017f", true},    // the same, written as an escape
      {"propertiess", false}, {"propertie", false}, {"prop\xC4\xB1rties", false},
  };
  for (const Case& c : cases) {
    Root r = decode(std::string("{\"") + c.key + "\": {\"a\": {}}}");
    EXPECT_EQ(r.schema.Properties.has_value(), c.fillsProperties) << c.key;
  }
  EXPECT_EQ(decode(R"({"Type": "x", "$REF": "y", "ID": "z", "T\u0131tle": "no"})").schema.Type, "x");
  EXPECT_EQ(decode(R"({"$REF": "y"})").schema.Reference, "y");
  EXPECT_EQ(decode(R"({"t\u0131tle": "no"})").schema.Title, "");
  EXPECT_EQ(decode(R"({"$SCHEMA": "s"})").SchemaType, "s");
  // Exact match wins over a folded one regardless of order.
  EXPECT_EQ(decode(R"({"ID": "a", "id": "b", "Id": "c"})").schema.ID, "c");
}

TEST(SchemaDecode, RepeatedKeysAndNulls) {
  Root r = decode(R"({"id": "a", "id": "b", "id": null, "readonly": true, "readonly": null,
    "properties": {"x": {"type": "string"}, "y": {"type": "string", "title": "old"}},
    "Properties": {"y": {"type": "integer"}, "z": null, "z": {"type": "boolean"}}})");
  EXPECT_EQ(r.schema.ID, "b");
  EXPECT_TRUE(r.schema.Readonly);
  ASSERT_TRUE(r.schema.Properties);
  ASSERT_EQ(r.schema.Properties->size(), 3u);
  EXPECT_EQ(r.schema.Properties->at("x")->Type, "string");
  EXPECT_EQ(r.schema.Properties->at("y")->Type, "integer");
  EXPECT_EQ(r.schema.Properties->at("y")->Title, "");  // replaced whole
  EXPECT_EQ(r.schema.Properties->at("z")->Type, "boolean");

  Root cleared = decode(R"({"properties": {"a": {}}, "properties": null, "enum": ["x"], "enum": null})");
  EXPECT_FALSE(cleared.schema.Properties);
  EXPECT_FALSE(cleared.schema.Enums);
  Root after = decode(R"({"properties": {"a": {}}, "properties": null, "properties": {"b": {}}})");
  ASSERT_TRUE(after.schema.Properties);
  EXPECT_EQ(after.schema.Properties->count("a"), 0u);
  // An entry repeated inside one object is decoded afresh.
  Root entry = decode(R"({"properties": {"a": {"type": "string", "title": "t"}, "a": {"id": "i"}}})");
  EXPECT_EQ(entry.schema.Properties->at("a")->Type, "");
  EXPECT_EQ(entry.schema.Properties->at("a")->ID, "i");
}

// Keys in any order, repeated within one object and across objects: each key ends with the
// value of its last occurrence in the document.
TEST(SchemaDecode, EntriesInAnyOrderLastOccurrenceWins) {
  auto ids = [](const Root& r) {
    std::string s;
    for (const auto& [key, node] : *r.schema.Properties) s += key + "=" + (node ? node->ID : "null") + " ";
    return s;
  };
  Root r = decode(R"({"properties": {"c": {"id": "1"}, "b": {"id": "1"}, "a": {"id": "1"}, "d": {"id": "1"},
    "b": {"id": "2"}, "a": {"id": "2"}, "b": null, "e": {"id": "1"}, "c": {"id": "2"}}})");
  EXPECT_EQ(ids(r), "a=2 b=null c=2 d=1 e=1 ");

  // A large map and a few late entries, in and out of order.
  std::string text = R"({"properties": {)";
  for (char c = 'a'; c <= 'z'; ++c)
    for (char d = 'a'; d <= 'z'; ++d) text += std::string(c == 'a' && d == 'a' ? "" : ",") + "\"" + c + d + "\": {}";
  text += R"(}, "properties": {"zz": {"id": "x"}, "mm": {"id": "x"}, "m": {"id": "x"}, "mm": {"id": "y"}}})";
  Root big = decode(text);
  ASSERT_EQ(big.schema.Properties->size(), 26u * 26u + 1u);
  EXPECT_EQ(big.schema.Properties->at("zz")->ID, "x");
  EXPECT_EQ(big.schema.Properties->at("mm")->ID, "y");
  EXPECT_EQ(big.schema.Properties->at("m")->ID, "x");
  EXPECT_EQ(big.schema.Properties->at("ml")->ID, "");
}

TEST(SchemaDecode, KindMismatchesFailAfterWholeDocument) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"[]", "cannot decode array into the document of type Root"},
      {"\"x\"", "cannot decode string into the document of type Root"},
      {"5", "cannot decode number into the document of type Root"},
      {R"({"type": ["string", "null"]})", "cannot decode array into field Schema.type of type string at type"},
      {R"({"readonly": "true"})", "cannot decode string into field Schema.readonly of type bool at readonly"},
      {R"({"enum": [1]})", "cannot decode number into element of field Schema.enum of type string at enum[0]"},
      {R"({"enum": "a"})", "cannot decode string into field Schema.enum of type list of string at enum"},
      {R"({"title": 5})", "cannot decode number into field Schema.title of type string at title"},
      {R"({"$schema": {}})", "cannot decode object into field Root.$schema of type string at $schema"},
      {R"({"properties": {"a": true}})",
       "cannot decode bool into entry of field Schema.Properties of type Schema at properties.a"},
      {R"({"properties": []})", "cannot decode array into field Schema.Properties of type map of Schema at properties"},
      // Deep in the tree, and only the first mismatch in document order counts.
      {R"({"definitions": {"d": {"properties": {"p": {"id": false}}}}, "id": 1})",
       "cannot decode bool into field Schema.id of type string at definitions.d.properties.p.id"},
  };
  for (const Case& c : cases) {
    Root r;
    EXPECT_EQ(Parse(c.text, r), c.error) << c.text;
  }
  // A syntax fault after a mismatch wins: nothing is decoded before the syntax check.
  Root r;
  EXPECT_EQ(Parse(R"({"id": 1} x)", r), "invalid character 'x' after top-level value");
  EXPECT_EQ(Parse("\xEF\xBB\xBF{}", r), "invalid character '\xC3\xAF' looking for beginning of value");
  EXPECT_EQ(Parse("  ", r), "unexpected end of JSON input");
}

TEST(SchemaDecode, KindMismatchesNameThePathToTheValue) {
  struct Case {
    const char* text;
    const char* path;  // what follows " at " in the error
  };
  const Case cases[] = {
      {R"({"properties": {"disk": {"type": []}}})", "properties.disk.type"},
      {R"({"PROPERTIES": {"x-y_1": {"$ref": 2}}})", "PROPERTIES.x-y_1.$ref"},
      {R"({"properties": {"e": {"enum": ["a", null, "b", 4]}}})", "properties.e.enum[3]"},
      {R"({"definitions": {"d": {"properties": {"p": true}}}})", "definitions.d.properties.p"},
      // Keys that a dotted path would misread are quoted in brackets.
      {R"({"properties": {"a.b": {"type": 1}}})", R"(properties["a.b"].type)"},
      {R"({"properties": {"a b": {"type": 1}}})", R"(properties["a b"].type)"},
      {R"({"properties": {"": {"type": 1}}})", R"(properties[""].type)"},
      {R"({"properties": {"0": {"type": 1}}})", R"(properties["0"].type)"},
      {R"({"properties": {"a\"b\\c": {"type": 1}}})", R"(properties["a\"b\\c"].type)"},
      {R"({"properties": {"gr\u00f6\u00dfe": {"type": 1}}})", "properties[\"gr\xC3\xB6\xC3\x9F" "e\"].type"},
      {R"({"properties": {"a[0]": false}})", R"(properties["a[0]"])"},
      // Characters that would break the line or not show are escaped.
      {R"({"properties": {"a\nb\u2028\u0007": {"type": 1}}})", R"(properties["a\nb\u2028\u0007"].type)"},
      // Entries of a repeated map wait to be merged; their path is still where they stand.
      {R"({"properties": {"b": {}}, "properties": {"a": {"readonly": 1}}})", "properties.a.readonly"},
      // Only the first mismatch counts.
      {R"({"properties": {"p": {"title": 1}}, "id": 2})", "properties.p.title"},
  };
  for (const Case& c : cases) {
    Root r;
    std::string error = Parse(c.text, r);
    size_t at = error.rfind(" at ");
    ASSERT_NE(at, std::string::npos) << c.text << " -> " << error;
    EXPECT_EQ(error.substr(at + 4), c.path) << c.text;
    EXPECT_EQ(error.find('\n'), std::string::npos) << c.text;
  }
}

TEST(SchemaDecode, DeepNestingIsBounded) {
  // Properties nested to the depth limit decode; one level more is refused.
  auto nested = [](int levels) {
    std::string s;
    for (int i = 0; i < levels; ++i) s += R"({"properties": {"p": )";
    s += "{}";
    for (int i = 0; i < levels; ++i) s += "}}";
    return s;
  };
  // The programs decode schemas on the engine's stack; a thread's default stack is too small
  // for the deepest document in some builds (clang's unoptimized address-sanitizer frames).
  onBigStack([&] {
    Root r;
    EXPECT_EQ(Parse(nested(4999), r), "");
    EXPECT_EQ(Parse(nested(5000), r), "exceeded max nesting depth of 10000");
  });
}

TEST(SchemaTypes, PrimitiveTypeNames) {
  const std::pair<const char*, const char*> cases[] = {
      {"number", "float64"}, {"string", "string"}, {"boolean", "bool"}, {"integer", "int"},
      {"null", ""}, {"array", ""}, {"object", ""},
      {"Number", "undefined"}, {" number", "undefined"}, {"", "undefined"}, {"int", "undefined"},
  };
  for (auto [word, name] : cases) EXPECT_EQ(jsonschema::getPrimitiveTypeName(word), name) << word;
}

}  // namespace

// The field table, the derived names of the generation record, key-field decoding with its
// warnings, the binding names, and the record as a template value.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "template/api_bridge.h"
#include "tools/main/config.h"

using namespace qvgen;  // the generator's code

namespace {

using jsonschema::Schema;

// A schema node with the given type word and read-only mark, the building block for the property
// maps below.
std::unique_ptr<Schema> node(std::string type, bool readonly = false) {
  auto s = std::make_unique<Schema>();
  s->Type = std::move(type);
  s->Readonly = readonly;
  return s;
}

// A compact, unambiguous rendering of slot contents: nil is a map that was never filled.
std::string show(const quilvaron::tmpl::Value& v) {
  // Prints doubles with %.17g so distinct values print differently; a JSON map whose entries
  // pointer is null prints as nil, apart from a filled empty map's "{}", and map keys print
  // without quotes.
  switch (v.type()) {
    case quilvaron::tmpl::Type::Nothing: return "null";
    case quilvaron::tmpl::Type::Bool: return v.boolValue() ? "true" : "false";
    case quilvaron::tmpl::Type::Text: return "\"" + std::string(v.str()) + "\"";
    case quilvaron::tmpl::Type::Double: {
      char buf[40];
      std::snprintf(buf, sizeof buf, "%.17g", v.doubleValue());
      return buf;
    }
    case quilvaron::tmpl::Type::JsonList: {
      std::string out = "[";
      // A comma goes before every element but the first, and each element is rendered through show
      // recursively.
      for (size_t i = 0; i < v.listLen(); ++i) out += (i ? "," : "") + show(v.listElem(i).slotValue());
      return out + "]";
    }
    case quilvaron::tmpl::Type::JsonMap: {
      if (!v.mapEntries()) return "nil";
      std::string out = "{";
      for (size_t i = 0; i < v.size(); ++i) {
        const quilvaron::tmpl::Entry& e = v.mapEntries()[i];
        // out.size() > 1 means something already follows the opening brace, so a comma is needed.
        out += (out.size() > 1 ? "," : "") + std::string(e.key()) + ":" + show(quilvaron::tmpl::Value::of(e.cell, v.owner()));
      }
      return out + "}";
    }
    // Any other type prints as "?" plus its type name, so an unexpected value shows up in the
    // mismatch.
    default: return "?" + std::string(v.typeName());
  }
}

// The wanted table shows the rules: underscores are dropped and letters lower-cased (Foo_Bar_ID
// gives foobarid) while hyphens and spaces stay, and "___" becomes the empty name. Only exact type
// words count: "Number", " number" and "" give Undefined. null, array, object, read-only and null
// properties add nothing, and nested or defined properties are not read.
TEST(FieldTable, NormalisedNamesAndTypes) {
  Schema schema;
  schema.Properties.emplace();
  auto& p = *schema.Properties;
  p["Foo_Bar_ID"] = node("string");
  p["ip_address"] = node("integer");
  p["Name"] = node("number");
  p["IP-Address"] = node("boolean");
  p["With Space"] = node("string");
  p["\xC3\x9Cnit_X"] = node("string");  // non-ASCII letters are lower-cased too
  p["___"] = node("string");
  p["capital"] = node("Number");
  p["spaced"] = node(" number");
  p["untyped"] = node("");
  p["nullish"] = node("null");
  p["list"] = node("array");
  p["ro"] = node("string", true);
  p["rw"] = node("string", false);
  p["absent"] = nullptr;  // a property given as null
  auto obj = node("object");
  obj->Properties.emplace();
  (*obj->Properties)["inner"] = node("string");
  p["obj"] = std::move(obj);
  schema.Definitions.emplace();
  (*schema.Definitions)["defined"] = node("string");

  const std::map<std::string, std::string> want = {
      {"foobarid", "String"}, {"ipaddress", "Int"},      {"name", "Float64"},     {"ip-address", "Bool"},
      {"with space", "String"}, {"\xC3\xBCnitx", "String"}, {"", "String"},       {"capital", "Undefined"},
      {"spaced", "Undefined"}, {"untyped", "Undefined"},  {"rw", "String"},
  };
  EXPECT_EQ(getFieldNamesFromSchema(schema), want);
}

// Foo_Bar sorts before foobar because uppercase bytes come first, so foobar replaces it; an entry
// that adds nothing leaves the earlier name, so ab keeps A_b's String and xy keeps X_y's Int.
TEST(FieldTable, CollidingNamesKeepTheLastEntryThatAddsOne) {
  Schema schema;
  schema.Properties.emplace();
  auto& p = *schema.Properties;
  p["Foo_Bar"] = node("string");
  p["foobar"] = node("integer");   // visited after Foo_Bar: replaces it
  p["A_b"] = node("string");
  p["ab"] = node("object");        // adds nothing, removes nothing
  p["X_y"] = node("integer");
  p["xy"] = node("string", true);  // read-only: adds nothing
  const std::map<std::string, std::string> want = {{"foobar", "Int"}, {"ab", "String"}, {"xy", "Int"}};
  EXPECT_EQ(getFieldNamesFromSchema(schema), want);

  // A schema without a property map yields an empty table.
  EXPECT_TRUE(getFieldNamesFromSchema(Schema{}).empty());
}

// The program reads schemas as outlines; they must give the same errors, id and field table
// as full decoding.
TEST(FieldTable, OutlineAgreesWithFullDecoding) {
  const char* docs[] = {
      R"({"id": "w", "properties": {"b": {"type": "string"}, "a": {"type": "integer", "readonly": false},
          "ro": {"type": "string", "readonly": true}, "n": null, "o": {"type": "object", "properties": {"x": {}}},
          "l": {"type": "array"}, "u": {}, "A_b": {"type": "number"}, "ab": {"type": "boolean"}}})",
      // Repeated maps merge, the last of equal keys wins, null clears, case-folded keys.
      R"({"properties": {"z": {"type": "string"}, "y": {"type": "string"}},
          "PROPERTIES": {"y": {"type": "integer"}, "x": {"type": "number"}, "x": {"type": "boolean"}}})",
      R"({"properties": {"a": {"type": "string"}}, "properties": null, "properties": {"b": {"type": "integer"}}})",
      R"({"properties": {"a": {"type": "string"}}, "properties": null})",
      // Repeated and null type words and marks; escaped, non-ASCII and empty keys.
      R"({"properties": {"t": {"type": "string", "type": null, "readonly": true, "readonly": null},
          "p\u0041": {"type": "integer", "type": "n\u0075mber"}, "gr\u00f6\u00dfe": {"type": "string"},
          "k\"q": {"tyPE": "boolean", "$schema": 5}, "": {"type": "integer"}}, "$schema": "x", "id": "a", "ID": "b"})",
      R"({"properties": {"e": {"enum": ["a", null], "description": "d", "title": "t", "$ref": "#"}}})",
      R"({"properties": {"": {"type": "integer"}, "_": {"type": "string"}, "a": {}}})",  // an empty key first
      "null",
      "{}",
      // Errors: syntax first, then the first kind mismatch, with its path.
      R"({"properties": {"a": {"type": 1}}, "id": 2})",
      R"({"properties": {"a": {"enum": [1]}}})",
      R"({"definitions": {"d": {"properties": {"p": {"readonly": "x"}}}}})",
      R"({"properties": {"a": {"properties": {"b": {"title": []}}}}})",
      R"({"properties": {"a": true}})",
      R"({"properties": {"a": {"type": 1}}} x)",
      "[]",
  };
  // Each document is decoded fully once; the outline reader, with and without properties, must
  // give the same error text, and only successful documents are compared further.
  for (const char* doc : docs) {
    SCOPED_TRACE(doc);
    jsonschema::Root root;
    std::string full = jsonschema::Parse(doc, root);
    for (bool properties : {true, false}) {
      jsonschema::Outline outline;
      EXPECT_EQ(jsonschema::ParseOutline(doc, outline, properties), full);
      if (!full.empty()) continue;
      // The outline must carry the same id as the full schema.
      EXPECT_EQ(outline.ID, root.schema.ID);
      FieldTable table = takeFieldTable(outline);
      // Copying into a map removes repeated names, so equal sizes show the table had none, and the
      // sort check shows it is ordered by name.
      std::map<std::string, std::string> fields(table.begin(), table.end());
      EXPECT_EQ(fields.size(), table.size());
      EXPECT_TRUE(std::is_sorted(table.begin(), table.end()));
      // With properties the outline table must equal the table built from the full schema; without
      // them it must be empty.
      if (properties)
        EXPECT_EQ(fields, getFieldNamesFromSchema(root.schema));
      else
        EXPECT_TRUE(table.empty());
    }
  }
}

// Many properties whose names agree on long stretches, differ far in or only in length
// (a name that ends where another goes on with a zero byte), and collide through case and
// underscores, with repeated keys, null entries and read-only marks: the table must be what
// visiting the map of properties in key order gives.
TEST(FieldTable, LongSharedNamesFollowTheVisitingRule) {
  // "object" and "x" give no primitive type name, so entries using them add nothing.
  const char* types[] = {"string", "integer", "object", "number", "x"};
  uint32_t seed = 12345;
  // A fixed-seed linear congruential generator keeps the document the same on every run; the shift
  // drops the weakest low bits before the modulus.
  auto next = [&seed](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % n;
  };
  // Each pass shares a run of 'p' bytes of this length at the start of every key, from none up to
  // 37.
  for (size_t prefix : {size_t{0}, size_t{7}, size_t{16}, size_t{37}}) {
    std::string doc = R"({"properties": {)";
    // Keyed by the raw key, so a repeated key overwrites its earlier entry just as the last of
    // equal keys does in the document.
    std::map<std::string, std::pair<std::string, bool>> model;  // key: type name, adds
    for (int i = 0; i < 5000; ++i) {  // enough to be sorted in buckets
      std::string key(prefix, 'p');
      std::string text = key;  // as written in the document
      for (uint32_t n = next(40); n > 0; --n) {
        const char* pieces[] = {"a", "A", "_", "b", "B", "\\u0000"};
        uint32_t k = next(6);
        text += pieces[k];
        key += k == 5 ? std::string(1, '\0') : std::string(pieces[k]);
      }
      if (i) doc += ",";
      uint32_t kind = next(10);
      // One draw in ten writes a null entry, which adds nothing; one in ten marks the property
      // read-only.
      if (kind == 0) {
        doc += "\"" + text + "\": null";
        model[key] = {"", false};
        continue;
      }
      const char* type = types[next(5)];
      bool readonly = kind == 1;
      doc += "\"" + text + "\": {\"type\": \"" + type + "\"" + (readonly ? ", \"readonly\": true}" : "}");
      std::string name = jsonschema::getPrimitiveTypeName(type);
      // The primitive name comes back lower-case; subtracting 32 from its first byte capitalises
      // it, so a name such as "float64" becomes "Float64", while an empty name marks an entry that
      // adds nothing.
      model[key] = {name.empty() ? "" : std::string(1, static_cast<char>(name[0] - 32)) + name.substr(1),
                    !readonly && !name.empty()};
    }
    doc += "}}";
    std::map<std::string, std::string> want;
    // Walking the model in key order and letting later entries overwrite earlier ones gives the
    // visiting rule: of colliding keys the last that adds wins, and entries that add nothing are
    // skipped.
    for (const auto& [key, entry] : model) {
      if (!entry.second) continue;
      std::string name;
      for (char c : key)
        if (c != '_') name += c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
      want[name] = entry.first;
    }
    jsonschema::Outline outline;
    ASSERT_EQ(jsonschema::ParseOutline(doc, outline, true), "");
    FieldTable table = takeFieldTable(outline);
    EXPECT_TRUE(std::is_sorted(table.begin(), table.end())) << prefix;
    std::map<std::string, std::string> got(table.begin(), table.end());
    EXPECT_EQ(got, want) << prefix;
    EXPECT_EQ(table.size(), want.size()) << prefix;
  }
}

// The title form capitalises after a space or hyphen but not after an underscore ("web_widget"
// gives "Web_widget"), TfID appends "Name" to the id, an empty id gives just "Name", and KwID is
// the last argument passed.
TEST(Record, DerivedNames) {
  struct Case {
    std::string id, title, tfID;
  };
  const Case cases[] = {
      {"widget", "Widget", "widgetName"},
      {"web_widget", "Web_widget", "web_widgetName"},
      {"net-lb pool", "Net-Lb Pool", "net-lb poolName"},
      {"", "", "Name"},
  };
  for (const auto& c : cases) {
    Schema schema;
    schema.ID = c.id;
    Config config = getConfigFromSchema("net", schema, "", "", "name");
    EXPECT_EQ(config.Package, "net");
    EXPECT_EQ(config.TfTitle, c.title);
    EXPECT_EQ(config.StructName, c.title);
    EXPECT_EQ(config.TfName, c.id);
    EXPECT_EQ(config.TfID, c.tfID);
    EXPECT_EQ(config.KwID, "name");
    // Concatenating the four binding fields and comparing with "" shows each is empty before
    // bindConfig runs.
    EXPECT_EQ(config.BindingName + config.BindingPkg + config.BindingType + config.BoundType, "");
  }
}

// Each case gives -k and -K texts and the renderings and warning they must produce. An empty -k
// gives an empty filled map, an empty -K leaves the bound map unfilled (nil), and "null" leaves
// both unfilled; duplicate keys keep the last value, keys differing in case stay apart and print
// sorted (A before a), -0 keeps its sign and 1e-400 becomes 0 without a warning.
TEST(Record, KeyFieldDecodingAndWarnings) {
  const std::string k = "Failed to parse keyfield JSON  ";
  const std::string K = "Failed to parse bound keyfield JSON  ";
  struct Case {
    std::string keyFields, bound;
    std::string wantKeyFields, wantBound, wantStderr;
  };
  const Case cases[] = {
      {"", "", "{}", "nil", ""},
      {R"({"name":"w1","port":80})", "", R"({name:"w1",port:80})", "nil", ""},
      {"null", "null", "nil", "nil", ""},
      {"{}", " {} ", "{}", "{}", ""},
      {R"({"a":1,"a":2,"A":3})", "", "{A:3,a:2}", "nil", ""},
      {R"({"z":-0,"y":1e-400,"x":3.0,"w":12345678901234567890})", "",
       "{w:1.2345678901234567e+19,x:3,y:0,z:-0}", "nil", ""},
      {R"({"l":[1,"x",null,true,{"m":[]}],"o":{"z":false,"y":null},"n":null})", "",
       R"({l:[1,"x",null,true,{m:[]}],n:null,o:{y:null,z:false}})", "nil", ""},
      // Kind mismatches at the top: the map stays empty and -K is not decoded.
      {"[1]", R"({"b":1})", "{}", "nil", k + "cannot decode array into a key-field map\n"},
      {"3", "", "{}", "nil", k + "cannot decode number into a key-field map\n"},
      {"true", "", "{}", "nil", k + "cannot decode bool into a key-field map\n"},
      {R"("s")", "", "{}", "nil", k + "cannot decode string into a key-field map\n"},
      // Syntax faults.
      {"   ", R"({"b":1})", "{}", "nil", k + "unexpected end of JSON input\n"},
      {R"({"a" 1})", "", "{}", "nil", k + "invalid character '1' after object key\n"},
      // A byte-order mark is no white space to the key-field reader.
      {"\xEF\xBB\xBF{}", "", "{}", "nil", k + "invalid character '\xC3\xAF' looking for beginning of value\n"},
      // Out-of-range numbers: everything else is decoded, the first one is reported.
      {R"({"a":1e400,"b":2})", R"({"b":1})", "{a:null,b:2}", "nil", k + "cannot decode number 1e400 into a double at a\n"},
      {R"({"l":[1,-1e999,3],"o":{"p":1e309}})", "", "{l:[1,null,3],o:{p:null}}", "nil",
       k + "cannot decode number -1e999 into a double at l[1]\n"},
      {R"({"a":1e400,"a":1})", "", "{a:1}", "nil", k + "cannot decode number 1e400 into a double at a\n"},
      {R"({"o":{"x.y":[[0,{"":2e400}]]}})", "", "{o:{x.y:[[0,{:null}]]}}", "nil",
       k + R"(cannot decode number 2e400 into a double at o["x.y"][0][1][""])" "\n"},
      // A top-level number out of range is a failure that leaves the map as it was.
      {"1e400", R"({"b":1})", "{}", "nil", k + "cannot decode number 1e400 into a double\n"},
      {"-1e400", "", "{}", "nil", k + "cannot decode number -1e400 into a double\n"},
      {"1.8e308", "", "{}", "nil", k + "cannot decode number 1.8e308 into a double\n"},
      {"", "1e400", "{}", "nil", K + "cannot decode number 1e400 into a double\n"},
      // Failures of -K leave it without a map.
      {R"({"a":1})", R"({"b":)", "{a:1}", "nil", K + "unexpected end of JSON input\n"},
      {R"({"a":1})", "[1]", "{a:1}", "nil", K + "cannot decode array into a key-field map\n"},
      {"", R"({"b":1e400,"c":1})", "{}", "nil", K + "cannot decode number 1e400 into a double at b\n"},
  };
  // One empty schema serves every case; only the key-field texts vary.
  Schema schema;
  for (const auto& c : cases) {
    SCOPED_TRACE("-k " + c.keyFields + " -K " + c.bound);
    // Warnings go to standard error, so it is captured around each call and compared exactly, an
    // empty string meaning no warning.
    testing::internal::CaptureStderr();
    Config config = getConfigFromSchema("p", schema, c.keyFields, c.bound, "name");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.wantStderr);
    EXPECT_EQ(show(quilvaron::detail::ValueAccess::in(config.KeyFields)), c.wantKeyFields);
    EXPECT_EQ(show(quilvaron::detail::ValueAccess::in(config.KeyFieldsBound)), c.wantBound);
  }
}

// 9999 nested arrays under "a" must decode on the test's ordinary stack and leave a list in the
// map.
TEST(Record, DeeplyNestedKeyFieldsDecode) {
  const int depth = 9999;
  std::string text = R"({"a":)" + std::string(depth, '[') + std::string(depth, ']') + "}";
  Config config = getConfigFromSchema("p", Schema{}, text, "", "name");
  EXPECT_EQ(config.KeyFields.get("a").kind(), quilvaron::Kind::JsonList);
}

// The binding type drops underscores and capitalises only the first letter, keeping the case of
// the rest ("Pool_Member_binding" gives "PoolMemberbinding"); the bound type is the part before
// the first underscore, capitalised, or the whole id when there is none, so "_x" gives "".
TEST(Record, BindingNames) {
  struct Case {
    std::string id, bindingType, boundType;
  };
  const Case cases[] = {
      {"pool_member_binding", "Poolmemberbinding", "Pool"},
      {"Pool_Member_binding", "PoolMemberbinding", "Pool"},
      {"widget", "Widget", "Widget"},
      {"_x", "X", ""},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    Config config = getConfigFromSchema("p", Schema{}, "", "", "name");
    Schema binding;
    binding.ID = c.id;
    bindConfig(config, "member", "lb", binding);
    EXPECT_EQ(config.BindingName, "member");
    EXPECT_EQ(config.BindingPkg, "lb");
    EXPECT_EQ(config.BindingType, c.bindingType) << c.id;
    EXPECT_EQ(config.BoundType, c.boundType) << c.id;
  }
}

// The record is a Config of thirteen fields in fixed order; the texts, the field table, and both
// key-field maps are checked by index.
TEST(Record, TemplateValue) {
  Schema schema;
  schema.ID = "widget";
  schema.Properties.emplace();
  (*schema.Properties)["zone"] = node("string");
  (*schema.Properties)["Port"] = node("integer");
  Config config = getConfigFromSchema("net", schema, R"({"port":80})", "", "widgetname");
  Schema binding;
  binding.ID = "pool_binding";
  bindConfig(config, "n", "lb", binding);
  quilvaron::tmpl::Value v = quilvaron::detail::ValueAccess::in(configValue(config));

  ASSERT_EQ(v.type(), quilvaron::tmpl::Type::Record);
  EXPECT_EQ(v.typeName(), "Config");
  const quilvaron::tmpl::RecordObject* r = v.recordObj();
  const std::vector<std::string> names = {"Package", "TfTitle", "TfName", "TfID", "KwID", "StructName", "Fields",
                                          "BindingName", "BindingPkg", "BindingType", "BoundType", "KeyFields",
                                          "KeyFieldsBound"};
  ASSERT_EQ(r->type->fields, names);
  ASSERT_EQ(r->fields.size(), names.size());
  // TfName keeps the id as given, TfID derives "widgetName" from it, and KwID is the "widgetname"
  // passed in.
  const char* texts[] = {"net", "Widget", "widget", "widgetName", "widgetname", "Widget"};
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(r->fields[i].str(), texts[i]) << names[i];
  EXPECT_EQ(r->fields[7].str(), "n");
  EXPECT_EQ(r->fields[8].str(), "lb");
  EXPECT_EQ(r->fields[9].str(), "Poolbinding");
  EXPECT_EQ(r->fields[10].str(), "Pool");

  // Fields holds the schema's table sorted by name: "Port" is normalised to "port" and sorts
  // before "zone".
  ASSERT_EQ(r->fields[6].type(), quilvaron::tmpl::Type::TextMap);
  const auto& fields = r->fields[6].textMapObj()->entries;
  ASSERT_EQ(fields.size(), 2u);
  EXPECT_EQ(fields[0], (std::pair<std::string, std::string>{"port", "Int"}));
  EXPECT_EQ(fields[1], (std::pair<std::string, std::string>{"zone", "String"}));

  // KeyFields holds the decoded -k text, and KeyFieldsBound was never given a -K text, so its map
  // has no entries pointer.
  EXPECT_EQ(show(r->fields[11]), "{port:80}");
  EXPECT_EQ(r->fields[12].type(), quilvaron::tmpl::Type::JsonMap);
  EXPECT_EQ(r->fields[12].mapEntries(), nullptr);
}

}  // namespace

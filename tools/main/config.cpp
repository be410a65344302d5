// The field table, the generation record Config, key-field decoding and the record's
// template value.
#include "tools/main/config.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "json/json.h"
#include "template/api_bridge.h"
#include "template/jsondata.h"
#include "tools/main/textcase.h"
#include "util/fileio.h"
#include "util/sorted.h"

namespace qvgen {

namespace {

std::string withoutUnderscores(std::string s) {
  s.erase(std::remove(s.begin(), s.end(), '_'), s.end());
  return s;
}

// Writes "<message> <error>\n" to standard error in one write (message ends in a space).
void warn(std::string_view message, std::string_view error) {
  std::string line;
  line.reserve(message.size() + error.size() + 2);
  line.append(message).append(" ").append(error).append("\n");
  util::writeStderr(line);
}

// Decodes a key-field text into map. Returns the error text, empty on success. A syntax
// fault or a top-level value other than an object or null leaves map as it was; null makes
// it no map; an object replaces it, also when a number was out of range.
std::string decodeKeyFields(std::string_view text, tmpl::Value& map) {
  json::Value doc;
  std::string error;
  if (!json::parse(text, doc, error)) return error;
  if (doc.kind == json::Kind::Null) {
    map = tmpl::Value::jsonMap(nullptr);
    return {};
  }
  if (doc.kind != json::Kind::Object)
    return std::string("cannot decode ") + json::kindName(doc.kind) + " into a key-field map";
  map = tmpl::decodeJsonObject(doc, error);
  return error;
}

}  // namespace

namespace {

// Builds the field table from the properties in key order: add() each one, then take().
// A property is left out when it holds no node, its type has no primitive name or it is
// read-only; of the keys that become equal the one added last wins.
class FieldTableBuilder {
 public:
  void add(std::string_view key, std::string_view primitive, bool readonly) {
    if (primitive.empty() || readonly) return;
    table_.emplace_back(withoutUnderscores(lowerCase(key)), typeName(primitive));
  }
  void reserve(size_t n) { table_.reserve(n); }
  FieldTable take() {
    util::sortKeepingLast(table_, [](const auto& e) -> std::string_view { return e.first; }, tmpl::keyLess);
    return std::move(table_);
  }

 private:
  // The title-cased name; the last one is remembered, as neighbours mostly share it.
  const std::string& typeName(std::string_view primitive) {
    if (primitive != lastPrimitive_) {
      lastPrimitive_ = primitive;
      lastName_ = titleCase(primitive);
    }
    return lastName_;
  }
  FieldTable table_;
  std::string_view lastPrimitive_;
  std::string lastName_;
};

}  // namespace

FieldTable getFieldTable(const jsonschema::Schema& schema) {
  FieldTableBuilder builder;
  if (schema.Properties) {
    for (const auto& [key, node] : *schema.Properties) {
      if (!node) continue;  // a property given as null describes nothing
      std::string typ = jsonschema::getPrimitiveTypeName(node->Type);
      builder.add(key, typ, node->Readonly);
    }
  }
  return builder.take();
}

std::map<std::string, std::string> getFieldNamesFromSchema(const jsonschema::Schema& schema) {
  FieldTable table = getFieldTable(schema);
  return {table.begin(), table.end()};
}

FieldTable getFieldTable(const jsonschema::Outline& outline) {
  FieldTableBuilder builder;
  size_t count = 0;
  for (const jsonschema::Property& p : outline.Properties) count += p.node && !p.readonly && !p.primitive().empty();
  builder.reserve(count);
  for (const jsonschema::Property& p : outline.Properties)
    if (p.node) builder.add(p.key(), p.primitive(), p.readonly);
  return builder.take();
}

Config getConfigFromSchema(const std::string& pkg, const jsonschema::Schema& schema,
                           const std::string& keyFieldsJSON, const std::string& boundKeyFieldsJSON,
                           const std::string& kwID) {
  return makeConfig(pkg, schema.ID, getFieldTable(schema), keyFieldsJSON, boundKeyFieldsJSON, kwID);
}

Config makeConfig(const std::string& pkg, const std::string& id, FieldTable fields,
                  const std::string& keyFieldsJSON, const std::string& boundKeyFieldsJSON,
                  const std::string& kwID) {
  Config config;
  config.Package = pkg;
  config.TfTitle = titleCase(id);
  config.TfName = id;
  config.TfID = id + "Name";
  config.KwID = kwID;
  config.StructName = config.TfTitle;
  config.Fields = std::move(fields);
  config.KeyFields = tmpl::Value::jsonMap(new tmpl::JsonMapObject);
  config.KeyFieldsBound = tmpl::Value::jsonMap(nullptr);

  if (!keyFieldsJSON.empty()) {
    std::string error = decodeKeyFields(keyFieldsJSON, config.KeyFields);
    if (!error.empty()) {
      warn("Failed to parse keyfield JSON ", error);
      return config;
    }
  }
  if (!boundKeyFieldsJSON.empty()) {
    tmpl::Value bound = tmpl::Value::jsonMap(new tmpl::JsonMapObject);
    std::string error = decodeKeyFields(boundKeyFieldsJSON, bound);
    if (error.empty())
      config.KeyFieldsBound = std::move(bound);
    else
      warn("Failed to parse bound keyfield JSON ", error);
  }
  return config;
}

void bindConfig(Config& config, const std::string& name, const std::string& pkg,
                const jsonschema::Schema& binding) {
  bindConfig(config, name, pkg, binding.ID);
}

void bindConfig(Config& config, const std::string& name, const std::string& pkg, const std::string& id) {
  config.BindingName = name;
  config.BindingPkg = pkg;
  config.BindingType = titleCase(withoutUnderscores(id));
  config.BoundType = titleCase(std::string_view(id).substr(0, id.find('_')));
}

tmpl::Value configValue(const Config& config) { return configValue(Config(config)); }

tmpl::Value configValue(Config&& config) {
  static const tmpl::RecordType type{
      "Config",
      {"Package", "TfTitle", "TfName", "TfID", "KwID", "StructName", "Fields", "BindingName", "BindingPkg",
       "BindingType", "BoundType", "KeyFields", "KeyFieldsBound"}};
  auto* fields = new tmpl::TextMapObject;
  fields->entries = std::move(config.Fields);  // already in key order
  auto* record = new tmpl::RecordObject;
  tmpl::Value value = tmpl::Value::record(record);
  record->type = &type;
  record->fields = {
      tmpl::Value::text(config.Package),     tmpl::Value::text(config.TfTitle),
      tmpl::Value::text(config.TfName),      tmpl::Value::text(config.TfID),
      tmpl::Value::text(config.KwID),        tmpl::Value::text(config.StructName),
      tmpl::Value::textMap(fields),          tmpl::Value::text(config.BindingName),
      tmpl::Value::text(config.BindingPkg),  tmpl::Value::text(config.BindingType),
      tmpl::Value::text(config.BoundType),   config.KeyFields,
      config.KeyFieldsBound,
  };
  return value;
}

}  // namespace qvgen

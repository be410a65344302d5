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

std::map<std::string, std::string> getFieldNamesFromSchema(const jsonschema::Schema& schema) {
  std::map<std::string, std::string> fields;
  if (!schema.Properties) return fields;
  for (const auto& [key, node] : *schema.Properties) {
    if (!node) continue;  // a property given as null describes nothing
    std::string typ = jsonschema::getPrimitiveTypeName(node->Type);
    if (typ.empty() || node->Readonly) continue;
    fields[withoutUnderscores(lowerCase(key))] = titleCase(typ);
  }
  return fields;
}

Config getConfigFromSchema(const std::string& pkg, const jsonschema::Schema& schema,
                           const std::string& keyFieldsJSON, const std::string& boundKeyFieldsJSON,
                           const std::string& kwID) {
  Config config;
  config.Package = pkg;
  config.TfTitle = titleCase(schema.ID);
  config.TfName = schema.ID;
  config.TfID = schema.ID + "Name";
  config.KwID = kwID;
  config.StructName = config.TfTitle;
  config.Fields = getFieldNamesFromSchema(schema);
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
  config.BindingName = name;
  config.BindingPkg = pkg;
  const std::string& id = binding.ID;
  config.BindingType = titleCase(withoutUnderscores(id));
  config.BoundType = titleCase(std::string_view(id).substr(0, id.find('_')));
}

tmpl::Value configValue(const Config& config) {
  using quilvaron::Value;
  using quilvaron::detail::ValueAccess;
  static const quilvaron::RecordType type(
      "Config", {"Package", "TfTitle", "TfName", "TfID", "KwID", "StructName", "Fields", "BindingName", "BindingPkg",
                 "BindingType", "BoundType", "KeyFields", "KeyFieldsBound"});
  Value record = Value::record(
      type, {
                Value::text(config.Package),
                Value::text(config.TfTitle),
                Value::text(config.TfName),
                Value::text(config.TfID),
                Value::text(config.KwID),
                Value::text(config.StructName),
                Value::textMap({config.Fields.begin(), config.Fields.end()}),
                Value::text(config.BindingName),
                Value::text(config.BindingPkg),
                Value::text(config.BindingType),
                Value::text(config.BoundType),
                ValueAccess::out(config.KeyFields),
                ValueAccess::out(config.KeyFieldsBound),
            });
  return ValueAccess::in(record);
}

}  // namespace qvgen

// The field table, the generation record Config, key-field decoding and the record's
// template value.
#include "tools/main/config.h"

#include <algorithm>
#include <deque>
#include <stdexcept>
#include <utility>
#include <vector>

#include "json/json.h"
#include "quilvaron/template.h"
#include "tools/common/record_table.h"
#include "tools/main/field_sort.h"
#include "util/fileio.h"

namespace qvgen {

using quilvaron::titleCase;

namespace {

std::string withoutUnderscores(std::string s) {
  s.erase(std::remove(s.begin(), s.end(), '_'), s.end());
  return s;
}

// Writes "<message> <error>\n" to standard error in one write (message ends in a space), or
// keeps that line in warnings when given.
void warn(std::string_view message, std::string_view error, std::vector<std::string>* warnings) {
  std::string line;
  line.reserve(message.size() + error.size() + 2);
  line.append(message).append(" ").append(error).append("\n");
  if (warnings)
    warnings->push_back(std::move(line));
  else
    quilvaron::util::writeStderr(line);
}

// Decodes a key-field text into map. Returns the error text, empty on success. A syntax
// fault, a top-level number out of range or a top-level value other than an object or null
// leaves map as it was; null makes it no map; an object replaces it, also when a number was out of range.
std::string decodeKeyFields(std::string_view text, quilvaron::Value& map) {
  quilvaron::Value doc;  // stays absent after a syntax fault
  quilvaron::JsonError failure;
  quilvaron::JsonOptions options;
  options.byteOrderMark = false;  // a byte-order mark is an invalid character here
  quilvaron::decodeJson(text, doc, failure, options);
  std::string error = std::move(failure.message);
  const char* kind = "number";  // the JSON kind of a top-level value other than an object
  switch (doc.kind()) {
    case quilvaron::Kind::Absent: return error;
    case quilvaron::Kind::Nothing:
      // JSON null makes no map; a top-level number out of range also decodes to nothing, but
      // as a failure, which leaves the map as it was.
      if (error.empty()) map = quilvaron::Value::jsonMapUnset();
      return error;
    case quilvaron::Kind::JsonMap: map = std::move(doc); return error;  // also when a number was out of range
    case quilvaron::Kind::JsonList: kind = "array"; break;
    case quilvaron::Kind::Text: kind = "string"; break;
    case quilvaron::Kind::Bool: kind = "bool"; break;
    default: break;
  }
  return std::string("cannot decode ") + kind + " into a key-field map";
}

}  // namespace

FieldTable getFieldTable(const jsonschema::Schema& schema) {
  FieldTableBuilder builder;
  std::vector<std::string_view> keys;
  if (schema.Properties) {
    for (const auto& [key, node] : *schema.Properties) {
      keys.push_back(key);
      // A property given as null describes nothing.
      uint8_t type = node ? jsonschema::primitiveIndex(node->Type) : jsonschema::kNoPrimitive;
      builder.add(key, type, node && !node->Readonly && type != jsonschema::kNoPrimitive);
    }
  }
  return builder.take([&keys](size_t i) { return keys[i]; });
}

std::map<std::string, std::string> getFieldNamesFromSchema(const jsonschema::Schema& schema) {
  FieldTable table = getFieldTable(schema);
  return {table.begin(), table.end()};
}

FieldTable takeFieldTable(jsonschema::Outline& outline) {
  FieldTableBuilder builder;
  const std::deque<jsonschema::Property>& properties = outline.Properties;
  size_t keyBytes = 0;
  for (const jsonschema::Property& p : properties) keyBytes += p.keySize;
  builder.reserve(properties.size(), keyBytes);
  for (const jsonschema::Property& p : properties)
    builder.add(p.key(), p.type, p.node && !p.readonly && p.type != jsonschema::kNoPrimitive);
  return builder.take([&properties](size_t i) { return properties[i].key(); },
                      [&outline] { outline.releaseProperties(); });
}

Config getConfigFromSchema(const std::string& pkg, const jsonschema::Schema& schema,
                           const std::string& keyFieldsJSON, const std::string& boundKeyFieldsJSON,
                           const std::string& kwID) {
  return makeConfig(pkg, schema.ID, getFieldTable(schema), keyFieldsJSON, boundKeyFieldsJSON, kwID);
}

Config makeConfig(const std::string& pkg, const std::string& id, FieldTable fields,
                  const std::string& keyFieldsJSON, const std::string& boundKeyFieldsJSON,
                  const std::string& kwID, std::vector<std::string>* warnings) {
  Config config;
  config.Package = pkg;
  config.TfTitle = titleCase(id);
  config.TfName = id;
  config.TfID = id + "Name";
  config.KwID = kwID;
  config.StructName = config.TfTitle;
  config.Fields = std::move(fields);
  config.KeyFields = quilvaron::Value::jsonMap({});
  config.KeyFieldsBound = quilvaron::Value::jsonMapUnset();

  if (!keyFieldsJSON.empty()) {
    std::string error = decodeKeyFields(keyFieldsJSON, config.KeyFields);
    if (!error.empty()) {
      warn("Failed to parse keyfield JSON ", error, warnings);
      return config;
    }
  }
  if (!boundKeyFieldsJSON.empty()) {
    quilvaron::Value bound = quilvaron::Value::jsonMap({});
    std::string error = decodeKeyFields(boundKeyFieldsJSON, bound);
    if (error.empty())
      config.KeyFieldsBound = std::move(bound);
    else
      warn("Failed to parse bound keyfield JSON ", error, warnings);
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

quilvaron::Value configValue(const Config& config) { return configValue(Config(config)); }

quilvaron::Value configValue(Config&& config) {
  // The field names come from the record table; the values below follow its order.
  static const quilvaron::RecordType type = [] {
    std::vector<std::string> names;
    for (const RecordField& f : recordFields()) names.emplace_back(f.name);
    return quilvaron::RecordType("Config", std::move(names));
  }();
  using quilvaron::Value;
  return Value::record(type, {Value::text(config.Package), Value::text(config.TfTitle), Value::text(config.TfName),
                              Value::text(config.TfID), Value::text(config.KwID), Value::text(config.StructName),
                              Value::textMap(std::move(config.Fields)),  // already in key order: not sorted again
                              Value::text(config.BindingName), Value::text(config.BindingPkg),
                              Value::text(config.BindingType), Value::text(config.BoundType),
                              std::move(config.KeyFields), std::move(config.KeyFieldsBound)});
}

}  // namespace qvgen

// The generation record Config and its derivation from the input schema and options.
//
// Contract: getConfigFromSchema() builds every field but the four binding fields, writing
// the key-field warning lines to standard error when -k / -K do not decode; it never stops
// the run. bindConfig() sets the binding fields from the binding schema. configValue()
// turns the finished record into the read-only template value the three renderings share.
#pragma once
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quilvaron/template.h"
#include "tools/jsonschema/schema.h"
#include "tools/main/field_sort.h"

namespace qvgen {

struct Config {
  std::string Package;
  std::string TfTitle;
  std::string TfName;
  std::string TfID;
  std::string KwID;
  std::string StructName;
  FieldTable Fields;
  std::string BindingName;
  std::string BindingPkg;
  std::string BindingType;
  std::string BoundType;
  quilvaron::Value KeyFields;       // a JSON map; one never filled means "no map"
  quilvaron::Value KeyFieldsBound;  // a JSON map; one never filled means "no map"
};

// The field table of the schema's top-level properties.
std::map<std::string, std::string> getFieldNamesFromSchema(const jsonschema::Schema& schema);

// The same in the engine's form, from a schema, or taken from an outline: the outline's
// properties are let go (Outline::releaseProperties) before the table is made, so an outline
// gives its table once.
FieldTable getFieldTable(const jsonschema::Schema& schema);
FieldTable takeFieldTable(jsonschema::Outline& outline);

Config getConfigFromSchema(const std::string& pkg, const jsonschema::Schema& schema,
                           const std::string& keyFieldsJSON, const std::string& boundKeyFieldsJSON,
                           const std::string& kwID);

// getConfigFromSchema with the schema's id and field table given. With warnings, the
// key-field warning lines (each ending in a newline) are kept there instead of written.
Config makeConfig(const std::string& pkg, const std::string& id, FieldTable fields,
                  const std::string& keyFieldsJSON, const std::string& boundKeyFieldsJSON,
                  const std::string& kwID, std::vector<std::string>* warnings = nullptr);

// Binding step: name is the -n text, pkg the directory name of the -b path.
void bindConfig(Config& config, const std::string& name, const std::string& pkg,
                const jsonschema::Schema& binding);
void bindConfig(Config& config, const std::string& name, const std::string& pkg, const std::string& bindingID);

// The record as a template value (type name "Config", the thirteen fields in the order of
// tools/common/record_table.h).
quilvaron::Value configValue(const Config& config);
quilvaron::Value configValue(Config&& config);  // takes the field table over instead of copying it

}  // namespace qvgen

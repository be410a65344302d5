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

#include "template/value.h"
#include "tools/jsonschema/schema.h"

namespace qvgen {

struct Config {
  std::string Package;
  std::string TfTitle;
  std::string TfName;
  std::string TfID;
  std::string KwID;
  std::string StructName;
  std::map<std::string, std::string> Fields;
  std::string BindingName;
  std::string BindingPkg;
  std::string BindingType;
  std::string BoundType;
  tmpl::Value KeyFields;       // Type::JsonMap; a null map object means "no map"
  tmpl::Value KeyFieldsBound;  // Type::JsonMap; a null map object means "no map"
};

// The field table of the schema's top-level properties.
std::map<std::string, std::string> getFieldNamesFromSchema(const jsonschema::Schema& schema);

Config getConfigFromSchema(const std::string& pkg, const jsonschema::Schema& schema,
                           const std::string& keyFieldsJSON, const std::string& boundKeyFieldsJSON,
                           const std::string& kwID);

// Binding step: name is the -n text, pkg the directory name of the -b path.
void bindConfig(Config& config, const std::string& name, const std::string& pkg,
                const jsonschema::Schema& binding);

// The record as a template value (type name "Config", the thirteen fields in order), built
// by the engine's checked factories.
tmpl::Value configValue(const Config& config);

}  // namespace qvgen

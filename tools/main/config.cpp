// Temporary stand-in.
#include "tools/main/config.h"
std::map<std::string, std::string> getFieldNamesFromSchema(const jsonschema::Schema&) { return {}; }
Config getConfigFromSchema(const std::string& pkg, const jsonschema::Schema& schema, const std::string&,
                           const std::string&, const std::string& kwID) {
  Config c;
  c.Package = pkg;
  c.TfName = schema.ID;
  c.KwID = kwID;
  return c;
}
void bindConfig(Config&, const std::string&, const std::string&, const jsonschema::Schema&) {}
tmpl::Value configValue(const Config&) { return tmpl::Value(); }

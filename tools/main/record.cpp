/*
 * Reads the input schema, makes a Config from its folder name, ID, field table and key-field
 * options, then binds an optional binding schema into it. A failure sets record.failure and
 * returns at once; record.id and record.data are filled only after every step succeeds.
 */
#include "tools/main/record.h"

#include <memory>

#include "tools/jsonschema/schema.h"
#include "tools/main/config.h"
#include "util/path.h"

namespace qvgen {

namespace {

// Where a path given to the run is read: a relative one inside folder, when there is one.
std::string readPath(std::string_view folder, const std::string& path) {
  // Absolute paths, and every path when there is no folder, are read as given; folder "gen" and
  // path "a.json" give "gen/a.json".
  if (folder.empty() || path.empty() || path.front() == '/') return path;
  std::string joined(folder);
  if (joined.back() != '/') joined += '/';
  return joined + path;
}

}  // namespace

bool buildRecord(const Options& opts, Record& record, std::vector<std::string>* warnings, std::string_view folder) {
  if (opts.inputSchema.empty()) {
    record.failure = Record::Failure::NoSchema;
    record.report = "No input schema file provided";
    return false;
  }
  std::unique_ptr<jsonschema::Outline> schema = jsonschema::parseSchemaOutline(readPath(folder, opts.inputSchema), true, record.report);
  if (!schema) {
    record.failure = Record::Failure::Schema;
    return false;
  }
  // The package name comes from the path as given, not the joined one; an empty identifier falls
  // back to "name".
  Config config = makeConfig(quilvaron::util::folderName(opts.inputSchema), schema->ID, takeFieldTable(*schema),
                             opts.keyFields, opts.boundKeyFields,
                             opts.identifier.empty() ? std::string("name") : opts.identifier, warnings);
  // A binding name without a binding schema, or the reverse, is ignored.
  if (!opts.bindingName.empty() && !opts.bindingSchema.empty()) {
    std::unique_ptr<jsonschema::Outline> binding =
        jsonschema::parseSchemaOutline(readPath(folder, opts.bindingSchema), false, record.report);
    if (!binding) {
      record.failure = Record::Failure::Schema;
      return false;
    }
    bindConfig(config, opts.bindingName, quilvaron::util::folderName(opts.bindingSchema), binding->ID);
  }
  record.id = std::move(schema->ID);
  record.data = configValue(std::move(config));
  return true;
}

}  // namespace qvgen

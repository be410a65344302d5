// The generation record of one run, built from the run's options exactly as quilvaron-gen
// builds it: input schema, field table, key-field maps, then the binding.
//
// Contract: buildRecord() reads the schemas named by opts and returns true with the record's
// template value and the input schema's id set. On failure it returns false and says which
// step failed with the line the generator reports for it; nothing is written. The key-field
// warning lines go to standard error, or into warnings when given (see makeConfig); they
// never stop the build. With a folder, relative schema paths are read from there instead of
// the working directory, as a run started in that folder reads them; the package and binding
// names still come from the paths as given.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "quilvaron/template.h"
#include "tools/main/cli.h"

namespace qvgen {

struct Record {
  quilvaron::Value data;  // the record Config as a template value
  std::string id;         // the input schema's id, which names the output files
  enum class Failure : unsigned char { None, NoSchema, Schema };
  // NoSchema: no -i given, report is the message of the generator's fatal line; Schema: a
  // schema that cannot be read or decoded, report is its failure line (ending in a newline).
  Failure failure = Failure::None;
  std::string report;
};

bool buildRecord(const Options& opts, Record& record, std::vector<std::string>* warnings = nullptr,
                 std::string_view folder = {});

}  // namespace qvgen

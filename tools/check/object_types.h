// Checking the generator's three templates against the records of real runs: for each object
// type (one run's options: a line of a manifest, or the command line's), the record the run
// would build, checked statically with every value known and rendered in memory, with the
// findings of all object types merged.
//
// Contract: checkObjectTypes() takes a set that holds the parsed templates and the names of
// those to render with the record as dot. For each object type it builds the record with the
// generator's own code (nothing is written), checks the set against the record's exact shape
// and renders each entry, reporting every failure and printf error marker of the rendering.
// A finding that the static check already gives as an error on the same line is not
// repeated. Findings equal in all but their object type are merged into one that lists them
// (everyObjectType when that is all of several). An object type whose record cannot be built
// is a failure entry of the check "input" at its place (and its line on standard error), and
// the others are still checked; the key-field warnings of a record are findings of the check
// "key-fields". Returns false when some object type failed so.
#pragma once
#include <string>
#include <vector>

#include <quilvaron/template.h>

#include "tools/check/report.h"
#include "tools/main/cli.h"

namespace qvcheck {

struct ObjectType {
  std::string name;   // "objects.manifest:3"; empty for the command line's (then not named)
  std::string file;   // the manifest's path, empty for the command line
  size_t line = 0;    // the manifest's line
  qvgen::Options options;
  std::string error;  // words that are not the generator's options: what is wrong with them
};

bool checkObjectTypes(const quilvaron::TemplateSet& set, const std::vector<std::string>& entries,
                      const std::vector<ObjectType>& types, std::vector<Located>& found);

}  // namespace qvcheck

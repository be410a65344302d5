/*
 * Builds the checker's view of the generator's data from the shared tables: a record Config whose
 * names and shapes follow recordFields() order, and each function's name paired with its result
 * shape.
 */
#include "tools/common/record_shape.h"

#include "tools/common/record_table.h"

namespace qvgen {

using quilvaron::DataShape;

DataShape generatorRecordShape() {
  std::vector<std::string> names;
  std::vector<DataShape> shapes;
  for (const RecordField& f : recordFields()) {
    names.emplace_back(f.name);
    shapes.push_back(DataShape::of(f.kind));
  }
  return DataShape::record(quilvaron::RecordType("Config", std::move(names)), std::move(shapes));
}

std::vector<std::pair<std::string, DataShape>> programFunctionResults() {
  std::vector<std::pair<std::string, DataShape>> results;
  for (const GeneratorFunction& f : generatorFunctions()) results.emplace_back(f.name, DataShape::of(f.result));
  return results;
}

}  // namespace qvgen

// What the checker knows of the generator's data: the shape of the generation record and what
// the program's five functions return. The programs that check templates (quilvaron-check,
// quilvaron-lsp) take both from here.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include <quilvaron/template.h>

namespace qvgen {

// The record Config: its thirteen fields with their kinds (tools/common/record_table.h).
quilvaron::DataShape generatorRecordShape();

// What each of the generator's functions returns: title and lower text; neq, isInt and
// isPresent a boolean.
std::vector<std::pair<std::string, quilvaron::DataShape>> programFunctionResults();

}  // namespace qvgen

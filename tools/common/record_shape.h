// What the checker knows of the generator's data: the shape of the generation record and what
// the program's five functions return. The programs that check templates (quilvaron-check,
// quilvaron-lsp) take both from here.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include <quilvaron/template.h>

namespace qvgen {

// The record Config: its thirteen fields with their kinds.
quilvaron::DataShape generatorRecordShape();

// title and lower return text; neq, isInt and isPresent a boolean.
std::vector<std::pair<std::string, quilvaron::DataShape>> programFunctionResults();

}  // namespace qvgen

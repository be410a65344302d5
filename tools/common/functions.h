// The program's own template functions: title, lower, neq, isInt, isPresent.
#pragma once
#include "quilvaron/template.h"

namespace quilvaron::tmpl {
class FunctionTable;
}

namespace qvgen {

// Adds the five functions to a set; call before any template is parsed.
void registerProgramFunctions(quilvaron::TemplateSet& set);
// The same for an engine function table (tests and fuzz targets that work on the engine).
void registerProgramFunctions(quilvaron::tmpl::FunctionTable& table);

}  // namespace qvgen

// The generator's five template functions (title, lower, neq, isInt, isPresent) on an engine
// function table, for code that works on the engine directly (tests, fuzz targets). Sets of
// the public API get them through quilvaron::addGeneratorFunctions().
#pragma once
#include "template/value/func.h"

namespace quilvaron::tmpl {

void addGeneratorFunctions(FunctionTable& table);

}  // namespace quilvaron::tmpl

// The program's own template functions: title, lower, neq, isInt, isPresent.
#pragma once
#include "template/func.h"

// Adds the five functions to the table; call before any template is parsed.
void registerProgramFunctions(tmpl::FunctionTable& table);

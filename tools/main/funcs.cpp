// Temporary stand-in.
#include "tools/main/funcs.h"
void registerProgramFunctions(tmpl::FunctionTable&) {}

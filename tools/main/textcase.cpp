// Temporary stand-in.
#include "tools/main/textcase.h"
// Returns s copied unchanged; no case mapping is done.
std::string titleCase(std::string_view s) { return std::string(s); }
std::string lowerCase(std::string_view s) { return std::string(s); }

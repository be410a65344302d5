// Temporary stand-in.
#include "json/json.h"
namespace json {
bool parse(std::string_view, Value&, std::string& error) { error = "not implemented"; return false; }
const char* kindName(Kind) { return "?"; }
bool toDouble(std::string_view, double&) { return false; }
}  // namespace json

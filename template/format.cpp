// Temporary stand-in.
#include "template/format.h"
namespace tmpl {
// Appends a text value's characters to out; a value of any other type adds nothing.
void formatValue(std::string& out, const Value& v) { if (v.is(Type::Text)) out.append(v.str()); }
// Appends each argument's form in order, with nothing between them, so an empty span leaves out
// unchanged.
void sprint(std::string& out, std::span<const Value> args) { for (auto& a : args) formatValue(out, a); }
// The newline comes after the last argument, so an empty span appends just "\n".
void sprintln(std::string& out, std::span<const Value> args) { sprint(out, args); out += '\n'; }
void sprintf(std::string& out, std::string_view format, std::span<const Value>) { out.append(format); }
// Appends s between two double quotes, after what out already holds.
void quote(std::string& out, std::string_view s) { out.append("\"").append(s).append("\""); }
void formatShortest(std::string& out, double) { out.append("0"); }
}  // namespace tmpl

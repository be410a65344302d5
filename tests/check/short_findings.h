// The checker's findings for a one-file set in short form, for the tables of tests/check:
// "check@column" of each finding in order, "?" after a warning.
#pragma once
#include <quilvaron/template.h>

#include <string>

namespace testing_support {

// json: a JSON document whose shape the data has; null: the data has the shape `otherwise`.
inline std::string shortFindings(const std::string& text, const char* json,
                                 const quilvaron::DataShape& otherwise = quilvaron::DataShape::unknown()) {
  quilvaron::TemplateSet set;
  quilvaron::addGeneratorFunctions(set);
  quilvaron::Error error;
  if (!set.parse("t.tmpl", text, error)) return "parse: " + error.text;
  quilvaron::CheckOptions options;
  options.entries = {"t.tmpl"};
  options.data = otherwise;
  if (json) {
    quilvaron::Value data;
    std::string bad = quilvaron::decodeJson(json, data);
    if (!bad.empty()) return "data: " + bad;
    options.data = quilvaron::DataShape::sample(data);
  }
  std::string out;
  for (const quilvaron::Finding& f : quilvaron::check(set, options)) {
    if (!out.empty()) out += " ";
    out += f.check + "@" + std::to_string(f.column);
    if (f.severity == quilvaron::Finding::Severity::Warning) out += "?";
  }
  return out;
}

}  // namespace testing_support

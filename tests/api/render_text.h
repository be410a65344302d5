// Parses one text as "t" into a set and renders it: the output, or "ERROR " and the report.
#pragma once
#include <string>

#include "quilvaron/template.h"

namespace testing_support {

inline std::string renderText(quilvaron::TemplateSet& set, const std::string& text, const quilvaron::Value& data) {
  quilvaron::Error error;
  std::string out;
  if (!set.parse("t", text, error) || !set.execute("t", data, out, error)) return "ERROR " + error.text;
  return out;
}

inline std::string renderText(const std::string& text, const quilvaron::Value& data) {
  quilvaron::TemplateSet set;
  return renderText(set, text, data);
}

}  // namespace testing_support

// The reports of quilvaron-check: the checks it knows, and its findings written as compiler
// lines, as JSON, or as a SARIF 2.1.0 log.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include <quilvaron/template.h>

namespace qvcheck {

// A finding with the path the file was read from. A parse error is a finding of the check
// "parse" without a column (0).
struct Located {
  quilvaron::Finding finding;
  std::string path;
};

// Every check's name and what it finds, in the order docs/checks.md lists them.
struct CheckInfo {
  std::string_view name, summary;
};
const std::vector<CheckInfo>& checks();

enum class Format { Text, Json, Sarif };

// FILE:LINE:COL: error: MESSAGE [CHECK], then "  hint: ..." lines, the fix last.
std::string textReport(const std::vector<Located>& findings);
// A JSON list of objects: file, line, column, severity, check, message, hints, fix.
std::string jsonReport(const std::vector<Located>& findings);
// A SARIF 2.1.0 log with one run; every check is a rule of the tool.
std::string sarifReport(const std::vector<Located>& findings);

}  // namespace qvcheck

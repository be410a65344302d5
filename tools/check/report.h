// The reports of quilvaron-check: the checks it knows, and its findings written as compiler
// lines, as JSON, or as a SARIF 2.1.0 log.
#pragma once
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <quilvaron/template.h>

namespace qvcheck {

// A finding with the path the file was read from. A parse error is a finding of the check
// "parse" without a column (0). A failure of the run itself (a usage error, an input that
// cannot be read or decoded) is an entry of the check "usage" or "input" with failure set:
// standard error reports it in the text format, the JSON list holds it, and SARIF makes it a
// tool execution notification. An empty path names no file (the command line).
struct Located {
  quilvaron::Finding finding;
  std::string path;
  // The object types it holds for (a manifest's FILE:LINE each), in the manifest's order;
  // empty when it depends on none. everyObjectType: it holds for all of several.
  std::vector<std::string> objectTypes;
  bool everyObjectType = false;
  bool failure = false;
};

// Every check's name and what it finds, in the order docs/checks.md lists them.
struct CheckInfo {
  std::string_view name, summary;
};
const std::vector<CheckInfo>& checks();

enum class Format { Text, Json, Sarif };

// The texts of the files read (path, text), to count SARIF columns in UTF-16 code units.
using FileTexts = std::vector<std::pair<std::string, std::string>>;

// FILE:LINE:COL: error: MESSAGE [CHECK], then "  hint: ..." lines, the fix last; with object
// types, " (object type objects.manifest:3)" before the line's end. Failures are left out.
std::string textReport(const std::vector<Located>& findings);
// A JSON list of objects: file, line, column, severity, check, message, hints, fix,
// objectTypes.
std::string jsonReport(const std::vector<Located>& findings);
// A SARIF 2.1.0 log with one run; every check is a rule of the tool, with a link to its
// section of the installed checks page when checksDoc (its file: URI) is given.
std::string sarifReport(const std::vector<Located>& findings, const FileTexts& texts, std::string_view checksDoc);

}  // namespace qvcheck

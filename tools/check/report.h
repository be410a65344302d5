// The reports of quilvaron-check: the checks it knows, its findings written as compiler lines,
// as JSON, or as a SARIF 2.1.0 log, and the fixes -fix makes or -diff shows.
#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <quilvaron/template.h>

#include "tools/common/fixes.h"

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

// A line per fix: "PATH:LINE:COL: fixed: WHAT [CHECK]" ("would fix" when not made), LINE:COL
// where the edit begins in text (column in bytes from 1); checkOf names the check of a fix's
// tag.
std::string fixReport(const std::string& path, std::string_view text, const std::vector<tools::Fix>& fixes, bool made,
                      const std::function<std::string(size_t)>& checkOf);

// The unified diff (three lines of context) that the fixes applyFixes() made turn into;
// "" for none. Both sides are named by path, for patch -p0.
std::string unifiedDiff(const std::string& path, std::string_view before, const std::vector<tools::Fix>& applied);

}  // namespace qvcheck

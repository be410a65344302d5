// Reading template files into a set, and what standard error shows when that fails.
//
// Contract: loadTemplate() parses the file at `path` into the set under its base name
// (TemplateSet::parseFile). On failure it returns false and sets `report` to the error's text
// on a line of its own followed by one hintLine() per hint the parser gave, and `unreadable`
// to whether the file could not be read at all; a hint for an unreadable file is the
// caller's to add, since each program finds its templates in its own way.
#pragma once
#include <string>
#include <string_view>

#include <quilvaron/template.h>

namespace qvgen {

bool loadTemplate(quilvaron::TemplateSet& set, const std::string& path, std::string& report, bool& unreadable);

// The report of a failed parse or read: its text on a line, then one hintLine() per hint.
std::string failureReport(const quilvaron::Error& failure);

// "  hint: TEXT\n", the line that follows a template-set failure's report.
std::string hintLine(std::string_view text);

// The absolute path of the working directory, or empty when it cannot be told.
std::string workingDirectory();

}  // namespace qvgen

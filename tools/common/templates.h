// Reading template files into a set, and what standard error shows when that fails.
//
// Contract: loadTemplate() reads the file at `path` and parses it into the set under
// `name`. On failure it returns false and sets `report` to the error's text on a line of its
// own followed by one hintLine() per hint the parser gave, and `unreadable` to whether the
// file could not be read at all; a hint for an unreadable file is the caller's to add, since
// each program finds its templates in its own way.
#pragma once
#include <string>
#include <string_view>

#include <quilvaron/template.h>

namespace qvgen {

bool loadTemplate(quilvaron::TemplateSet& set, const std::string& path, std::string_view name,
                  std::string& report, bool& unreadable);

// "  hint: TEXT\n", the line that follows a template-set failure's report.
std::string hintLine(std::string_view text);

// The absolute path of the working directory, or empty when it cannot be told.
std::string workingDirectory();

}  // namespace qvgen

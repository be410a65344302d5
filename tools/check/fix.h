// quilvaron-check -fix and -diff: the certain fixes of the findings, made in the template files
// or shown as a unified diff.
//
// Contract: fixFiles() derives the fixes of every finding and parse error of the files (with
// tools/common/fixes), keeps the certain ones, and per file makes those that do not overlap
// one made before. A finding whose fix is made leaves `found`; the others stay. With write,
// each changed file is replaced whole (a temporary file beside it, renamed over it, with the
// file's mode): a file that is not a regular file, or that nobody may write, is refused and
// left as it was, and so is any file whose replacement fails; such a file's findings stay and
// the error is reported on standard error. `fixed` gets fixReport()'s line per fix made (or,
// without write, that the diff shows). Without write, `diff` gets the unified diff of every file that changes.
// Returns false when a file could not be written.
#pragma once
#include <string>
#include <vector>

#include <quilvaron/template.h>

#include "tools/check/report.h"
#include "tools/common/fixes.h"

namespace qvcheck {

struct FileToFix {
  std::string path, name, text;  // as read; name is the parse name
  quilvaron::Error parseError;    // stage None when it parsed
};

bool fixFiles(const std::vector<FileToFix>& files, const std::vector<quilvaron::Symbol>& symbols,
              const tools::FixTrial& trial, bool write, std::vector<Located>& found, std::string& fixed,
              std::string& diff);

}  // namespace qvcheck

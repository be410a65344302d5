/*
 * Applies the automatic fixes marked certain for check findings, one file at a time, and either
 * rewrites each file or adds a unified diff for it. fixFiles gathers each file's fixes, applies
 * them, and reports them. It then removes from the found list every finding that an applied edit
 * settled. replaceFile writes each file through a replacement file that is committed whole, and it
 * refuses files that are not regular or are read-only.
 */
#include "tools/check/fix.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "tools/common/replace_file.h"
#include "util/fileio.h"

namespace qvcheck {
namespace {

// Whether nobody may write the file, or this process may not.
bool readOnly(const std::string& path, const struct stat& st) {
  return (st.st_mode & 0222) == 0 || ::access(path.c_str(), W_OK) != 0;
}

// Replaces the file at path with text, whole or not at all.
bool replaceFile(const std::string& path, std::string_view text, std::string& error) {
  struct stat st {};
  // lstat does not follow a symbolic link, so a link fails the regular-file check below and is
  // left untouched.
  if (::lstat(path.c_str(), &st) != 0) {
    error = quilvaron::util::osError("stat", path, errno);
    return false;
  }
  const char* refusal = !S_ISREG(st.st_mode) ? "not a regular file" : readOnly(path, st) ? "the file is read-only" : nullptr;
  if (refusal) {
    error = path + ": not fixed: " + refusal;
    return false;
  }
  tools::ReplacementFile file(path);
  if (!file.open(error)) return false;
  if (!quilvaron::util::writeAll(file.fd(), text)) {
    error = quilvaron::util::osError("write", path, errno);
    return false;  // the temporary file goes with `file`
  }
  return file.commit(error);
}

bool sameEdit(const tools::Fix& a, const tools::Fix& b) {
  return a.begin == b.begin && a.end == b.end && a.replacement == b.replacement;
}

}  // namespace

bool fixFiles(const std::vector<FileToFix>& files, const std::vector<quilvaron::Symbol>& symbols,
              const tools::FixTrial& trial, bool write, std::vector<Located>& found, std::string& fixed,
              std::string& diff) {
  bool ok = true;
  // Indexed like found; an entry turns true only when an applied edit matches one of that
  // finding's fixes.
  std::vector<bool> done(found.size(), false);
  for (const FileToFix& file : files) {
    const tools::Outline outline = tools::outline(file.text);
    const tools::FixFile source{file.name, file.text, outline, file.parseError, symbols};
    const tools::LineStarts places(file.text);
    std::vector<tools::Fix> fixes;
    for (size_t i = 0; i < found.size(); ++i) {
      const Located& l = found[i];
      if (l.failure || l.path != file.path) continue;
      const size_t before = fixes.size();
      if (l.finding.check == "parse")
        tools::parseErrorFixes(source, fixes);
      else
        tools::findingFixes(source, l.finding, places.offset(l.finding.line, l.finding.column), trial, fixes);
      // Each new fix carries the index of the finding that produced it, so the report and the done
      // marks can map back to that finding.
      for (size_t k = before; k < fixes.size(); ++k) fixes[k].tag = i;
    }
    std::erase_if(fixes, [](const tools::Fix& f) { return !f.certain; });
    std::vector<tools::Fix> applied, overlapping;
    const std::string after = tools::applyFixes(file.text, fixes, applied, overlapping);
    // A file with no applied edit is neither written nor reported, and its findings stay in found.
    if (applied.empty()) continue;
    if (write) {
      std::string error;
      if (!replaceFile(file.path, after, error)) {
        quilvaron::util::writeStderr("quilvaron-check: " + error + "\n");
        ok = false;
        // Skipping the done marks leaves this file's findings in found, so a failed write never
        // drops them.
        continue;
      }
    } else {
      diff += unifiedDiff(file.path, file.text, applied);
    }
    fixed += fixReport(file.path, file.text, applied, write, [&found](size_t tag) { return found[tag].finding.check; });
    // A finding is fixed by its own edit, or by the same edit made for another.
    for (const tools::Fix& f : fixes)
      for (const tools::Fix& a : applied)
        if (sameEdit(f, a)) done[f.tag] = true;
  }
  size_t kept = 0;
  for (size_t i = 0; i < found.size(); ++i)
    if (!done[i] && kept++ != i) found[kept - 1] = std::move(found[i]);
  found.resize(kept);
  return ok;
}

}  // namespace qvcheck

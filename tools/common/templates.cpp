/*
 * Wraps TemplateSet::parseFile with the text report the programs print on failure, and finds the
 * working directory.
 */
#include "tools/common/templates.h"

#include <unistd.h>

#include <cerrno>
#include <vector>

namespace qvgen {

bool loadTemplate(quilvaron::TemplateSet& set, const std::string& path, std::string& report, bool& unreadable) {
  quilvaron::Error failure;
  if (set.parseFile(path, failure)) return true;
  // unreadable is written only on failure, so callers must set it first.
  unreadable = failure.stage == quilvaron::Error::Stage::Read;
  report = failureReport(failure);
  return false;
}

std::string failureReport(const quilvaron::Error& failure) {
  std::string report = failure.text + "\n";
  for (const quilvaron::Hint& hint : failure.hints) report += hintLine(hint.text);
  return report;
}

std::string hintLine(std::string_view text) {
  std::string line = "  hint: ";
  line.append(text).append("\n");
  return line;
}

std::string workingDirectory() {
  std::vector<char> buf(4096);
  for (;;) {
    if (::getcwd(buf.data(), buf.size())) return buf.data();
    // The buffer doubles on ERANGE, from 4096 up to 1048576 bytes; a failure at that size, or any
    // other error, gives an empty string.
    if (errno != ERANGE || buf.size() >= (size_t(1) << 20)) return "";
    buf.resize(buf.size() * 2);
  }
}

}  // namespace qvgen

/*
 * Loads one template file into a set, and finds the working directory for hints about relative
 * paths.
 */
#include "tools/main/templates.h"

#include <unistd.h>

#include <cerrno>
#include <vector>

#include "util/fileio.h"

bool loadTemplate(tmpl::Set& set, const std::string& path, std::string_view name, std::string& report,
                  bool& unreadable) {
  std::string text, error;
  std::vector<tmpl::ParseHint> hints;
  unreadable = !util::readFile(path, text, error);
  if (!unreadable && set.parse(name, std::move(text), error, &hints)) return true;
  report = error + "\n" + tmpl::hintLines(hints);
  return false;
}

std::string workingDirectory() {
  std::vector<char> buf(4096);
  for (;;) {
    if (::getcwd(buf.data(), buf.size())) return buf.data();
    // The buffer doubles from 4096 bytes while getcwd reports ERANGE; past 1 MiB, or on any other
    // error, the result is empty.
    if (errno != ERANGE || buf.size() >= (size_t(1) << 20)) return "";
    buf.resize(buf.size() * 2);
  }
}

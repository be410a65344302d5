#include "tools/common/templates.h"

#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "util/fileio.h"

namespace qvgen {

bool loadTemplate(quilvaron::TemplateSet& set, const std::string& path, std::string_view name,
                  std::string& report, bool& unreadable) {
  // The set takes the bytes over: once parsed, nothing that happens to the file afterwards
  // (a run writing over it through a link, another process editing it) changes what renders.
  auto text = std::make_shared<quilvaron::util::FileText>();
  std::string error;
  unreadable = !text->copy(path, error);
  if (unreadable) {
    report = error + "\n";
    return false;
  }
  quilvaron::Error failure;
  if (set.parse(name, text->view(), text, failure)) return true;
  report = failure.text + "\n";
  for (const std::string& hint : failure.hints) report += hintLine(hint);
  return false;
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
    if (errno != ERANGE || buf.size() >= (size_t(1) << 20)) return "";
    buf.resize(buf.size() * 2);
  }
}

}  // namespace qvgen

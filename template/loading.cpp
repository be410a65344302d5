// Templates loaded by name: a set's loader is asked for the names that {{template}} actions
// invoke and no parsed text defines, round after round until the loaded texts invoke nothing
// new; searchPath() is the loader that reads them from folders.
#include <unistd.h>

#include "template/api_bridge.h"
#include "util/fileio.h"

namespace quilvaron {

bool detail::loadInvoked(TemplateSet& set, const TemplateSet::Loader& loader,
                         std::set<std::string, std::less<>>& asked, Error& error) {
  // Each name is asked for once, so the rounds end: at the latest when every invoked name
  // has been asked for.
  for (;;) {
    std::vector<std::string> missing;
    for (const Symbol& s : symbols(set))
      if (s.kind == Symbol::Kind::Invocation && !set.has(s.name) && asked.insert(s.name).second)
        missing.push_back(s.name);
    if (missing.empty()) return true;
    for (const std::string& name : missing) {
      if (set.has(name)) continue;  // a text loaded in this round defined it
      std::string text, reason;
      if (loader(name, text, reason)) {
        if (!set.parse(name, std::move(text), error)) return false;
      } else if (!reason.empty()) {
        error = Error();
        error.stage = Error::Stage::Read;
        error.file = name;
        error.text = reason;
        error.message = std::move(reason);
        return false;
      }
    }
  }
}

namespace {

// A name that stays inside the folder it is looked up in: relative, without "..".
bool insideFolder(std::string_view name) {
  if (name.empty() || name.front() == '/') return false;
  for (size_t start = 0; start <= name.size();) {
    size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    if (name.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

TemplateSet::Loader searchPath(std::vector<std::string> folders) {
  return [folders = std::move(folders)](std::string_view name, std::string& text, std::string& error) {
    if (!insideFolder(name)) return false;
    for (const std::string& folder : folders) {
      const std::string path = folder + "/" + std::string(name);
      if (::access(path.c_str(), F_OK) == 0) return util::readFile(path, text, error);
    }
    return false;
  };
}

}  // namespace quilvaron

// Template files: read whole into memory the set owns, parsed under their base names.
#include <memory>

#include "quilvaron/template.h"
#include "util/fileio.h"
#include "util/path.h"

namespace quilvaron {

bool TemplateSet::parseFile(const std::string& path, Error& error) {
  // The set takes the bytes over: once parsed, nothing that happens to the file afterwards
  // (a run writing over it through a link, another process editing it) changes what renders.
  auto text = std::make_shared<util::FileText>();
  std::string reason;
  if (!text->copy(path, reason)) {
    error = Error();
    error.stage = Error::Stage::Read;
    error.text = reason;
    error.message = std::move(reason);
    error.file = path;
    return false;
  }
  return parse(util::baseName(path), text->view(), text, error);
}

bool TemplateSet::parseFiles(std::span<const std::string> paths, Error& error) {
  for (const std::string& path : paths)
    if (!parseFile(path, error)) return false;
  return true;
}

}  // namespace quilvaron

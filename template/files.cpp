// Template files: read whole into memory the set owns, parsed under their base names (or
// their paths below a root, or names given), and JSON data files.
#include <map>
#include <memory>

#include "quilvaron/template.h"
#include "util/fileio.h"
#include "util/path.h"

namespace quilvaron {

namespace {

// The file's bytes, read whole; the reason it could not be read is left in error.
std::shared_ptr<util::FileText> readWhole(std::string_view path, std::string& error) {
  auto text = std::make_shared<util::FileText>();
  if (!text->copy(std::string(path), error)) return nullptr;
  return text;
}

template <class Paths>
bool parseEach(TemplateSet& set, const Paths& paths, Error& error) {
  // Two files of one base name would take one name, the later replacing the earlier's
  // templates without a word: refused before anything is parsed.
  std::map<std::string, std::string_view> named;
  for (std::string_view path : paths) {
    auto [at, fresh] = named.emplace(util::baseName(path), path);
    if (fresh) continue;
    error = Error();
    error.stage = Error::Stage::Parse;
    error.file = std::string(path);
    error.message = "template files " + std::string(at->second) + " and " + std::string(path) + " are both named " +
                    at->first;
    error.text = error.message;
    return false;
  }
  for (const auto& path : paths)
    if (!set.parseFile(path, error)) return false;
  return true;
}

template <class Paths>
bool parseEachUnder(TemplateSet& set, std::string_view root, const Paths& paths, Error& error) {
  for (const auto& path : paths)
    if (!set.parseFile(std::string(root) + "/" + std::string(path), path, error)) return false;
  return true;
}

}  // namespace

bool TemplateSet::parseFile(std::string_view path, Error& error) {
  return parseFile(path, util::baseName(path), error);
}

bool TemplateSet::parseFile(std::string_view path, std::string_view name, Error& error) {
  // The set takes the bytes over: once parsed, nothing that happens to the file afterwards
  // (a run writing over it through a link, another process editing it) changes what renders.
  std::string reason;
  auto text = readWhole(path, reason);
  if (!text) {
    error = Error();
    error.stage = Error::Stage::Read;
    error.text = reason;
    error.message = std::move(reason);
    error.file = std::string(path);
    return false;
  }
  return parse(name, text->view(), text, error);
}

bool TemplateSet::parseFiles(std::span<const std::string> paths, Error& error) {
  return parseEach(*this, paths, error);
}

bool TemplateSet::parseFiles(std::initializer_list<std::string_view> paths, Error& error) {
  return parseEach(*this, paths, error);
}

bool TemplateSet::parseFilesUnder(std::string_view root, std::span<const std::string> paths, Error& error) {
  return parseEachUnder(*this, root, paths, error);
}

bool TemplateSet::parseFilesUnder(std::string_view root, std::initializer_list<std::string_view> paths,
                                  Error& error) {
  return parseEachUnder(*this, root, paths, error);
}

bool decodeJsonFile(std::string_view path, Value& value, JsonError& error, JsonOptions options) {
  std::string reason;
  auto text = readWhole(path, reason);
  if (!text) {
    error = JsonError();
    error.message = std::move(reason);
    return false;
  }
  return decodeJson(text->view(), text, value, error, options);
}

}  // namespace quilvaron

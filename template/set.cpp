// Template sets: each file is parsed into its own collection first, then merged, so a
// failed parse leaves the set as earlier files left it.
#include "template/set.h"

#include "template/text/forms.h"
#include "template/syntax/parse.h"

namespace quilvaron::tmpl {

Set::Set(std::string name) : templates_(std::move(name)) {}

bool Set::parse(std::string_view name, std::string text, std::string& error, ReportParts* parts,
                std::vector<ParseHint>* hints) {
  auto src = std::make_unique<Source>();
  src->owned = std::move(text);
  src->text = src->owned;
  return parse(std::move(src), name, error, parts, hints);
}

bool Set::parse(std::string_view name, std::string_view text, std::shared_ptr<const void> keep, std::string& error,
                ReportParts* parts, std::vector<ParseHint>* hints) {
  auto src = std::make_unique<Source>();
  src->text = text;
  src->keep = std::move(keep);
  return parse(std::move(src), name, error, parts, hints);
}

bool Set::parse(std::unique_ptr<Source> src, std::string_view name, std::string& error, ReportParts* parts,
                std::vector<ParseHint>* hints) {
  src->name = std::string(name);
  const Source& source = *src;
  sources_.push_back(std::move(src));  // nodes of a failed parse may still point into it
  FileTemplates file;
  if (!parseTemplates(arena_, funcs_, source, file, error, parts, hints)) return false;
  ParsedFile& record = files_.emplace_back();
  record.source = &source;
  for (const auto& entry : file) record.templates.push_back(*entry.second);
  for (auto& [n, t] : file) {
    // A later file redefines a name silently, unless its definition is empty.
    const Template* old = templates_.lookup(n);
    if (old && old->root && isEmptyTree(t->root)) continue;
    templates_.put(std::move(t));
  }
  return true;
}

}  // namespace quilvaron::tmpl

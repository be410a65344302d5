// The named templates of a set, as parsing leaves them and rendering finds them.
//
// Contract: a TemplateTable maps template names to parsed templates (whose nodes live in the
// set's arena) and knows the set's own name for its lookup report. It is filled while files
// are parsed and only read afterwards. ReportParts are the pieces a parse or execution
// report is composed of, for callers that want them apart.
#pragma once
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "template/syntax/tree.h"

namespace quilvaron::tmpl {

// The template file and the 1-based line (0 when none), the byte column in that line (-1
// when none), the template being executed, the node's text and the message itself.
struct ReportParts {
  std::string file;
  size_t line = 0;
  long column = -1;
  std::string name, node, message;
};

class TemplateTable {
 public:
  explicit TemplateTable(std::string setName) : setName_(std::move(setName)) {}

  // The template of that name, or null.
  const Template* lookup(std::string_view name) const {
    auto it = byName_.find(name);
    return it == byName_.end() ? nullptr : it->second.get();
  }
  // "template: no template %q associated with template %q".
  std::string lookupError(std::string_view name) const;
  // Calls f(const Template&) for every template, in name order.
  template <class F>
  void forEach(F&& f) const {
    for (const auto& entry : byName_) f(*entry.second);
  }
  // Adds t, or replaces the template of its name.
  void put(std::unique_ptr<Template> t) {
    std::string name = t->name;
    byName_[std::move(name)] = std::move(t);
  }

 private:
  std::string setName_;
  std::map<std::string, std::unique_ptr<Template>, std::less<>> byName_;
};

}  // namespace quilvaron::tmpl

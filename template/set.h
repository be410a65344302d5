// Template sets: parsing files into named templates and looking them up.
//
// Contract: a Set has its own name (empty in this program) and a function table that must
// be complete before the first parse. parse() parses one file text under its base name;
// on failure it returns false with the report "template: NAME:LINE: MESSAGE" and the set
// keeps only what earlier files added. After parsing the set is only read.
#pragma once
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "template/func.h"
#include "template/tree.h"

namespace tmpl {

class Set {
 public:
  explicit Set(std::string name = "");
  Set(const Set&) = delete;
  Set& operator=(const Set&) = delete;

  const std::string& name() const { return name_; }
  FunctionTable& functions() { return funcs_; }
  const FunctionTable& functions() const { return funcs_; }

  // Parses the text of one file; name is the file's base name.
  bool parse(std::string_view name, std::string text, std::string& error);

  // The template of that name, or null.
  const Template* lookup(std::string_view name) const;
  // "template: no template %q associated with template %q".
  std::string lookupError(std::string_view name) const;
  // Calls f(const Template&) for every template of the set, in name order.
  template <class F>
  void forEachTemplate(F&& f) const {
    for (const auto& entry : templates_) f(*entry.second);
  }

 private:
  friend class Parser;
  std::string name_;
  FunctionTable funcs_;
  NodeArena arena_;
  std::vector<std::unique_ptr<Source>> sources_;
  std::map<std::string, std::unique_ptr<Template>, std::less<>> templates_;
};

}  // namespace tmpl

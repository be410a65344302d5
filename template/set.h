// Template sets: parsing files into named templates and looking them up.
//
// Contract: a Set has its own name (shown in lookup errors) and a function table that must
// be complete before the first parse. parse() parses one file text under its base name;
// on failure it returns false with the report "template: NAME:LINE: MESSAGE" and the set
// keeps only what earlier files added, and, when asked for, hints for the author are added
// to `hints`. After parsing the set is only read.
#pragma once
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "template/value/func.h"
#include "template/exec/exec.h"
#include "template/syntax/hint.h"
#include "template/syntax/templates.h"
#include "template/syntax/tree.h"

namespace quilvaron::tmpl {

class Set {
 public:
  explicit Set(std::string name = "");
  Set(const Set&) = delete;
  Set& operator=(const Set&) = delete;

  FunctionTable& functions() { return funcs_; }
  const FunctionTable& functions() const { return funcs_; }

  // Parses the text of one file; name is the file's base name. parts, when given, receives
  // the pieces of a failure's report; hints, when given, the hints for the author.
  bool parse(std::string_view name, std::string text, std::string& error, ReportParts* parts = nullptr,
             std::vector<ParseHint>* hints = nullptr);
  // The same for a text that keep holds alive (a mapped file, say) as long as the set lives.
  bool parse(std::string_view name, std::string_view text, std::shared_ptr<const void> keep, std::string& error,
             ReportParts* parts = nullptr, std::vector<ParseHint>* hints = nullptr);

  // The named templates, as rendering finds them.
  const TemplateTable& templates() const { return templates_; }
  // The template of that name, or null.
  const Template* lookup(std::string_view name) const { return templates_.lookup(name); }
  // Calls f(const Template&) for every template of the set, in name order.
  template <class F>
  void forEachTemplate(F&& f) const {
    templates_.forEach(f);
  }

  // What one parsed file gave, before the set's redefinition rule chose among the files:
  // every template of the file (copies sharing the set's nodes), in name order. Files that
  // did not parse are not listed.
  struct ParsedFile {
    const Source* source = nullptr;
    std::vector<Template> templates;
  };
  const std::vector<ParsedFile>& parsedFiles() const { return files_; }

 private:
  bool parse(std::unique_ptr<Source> src, std::string_view name, std::string& error, ReportParts* parts,
             std::vector<ParseHint>* hints);
  FunctionTable funcs_;
  NodeArena arena_;
  std::vector<std::unique_ptr<Source>> sources_;
  TemplateTable templates_;
  std::vector<ParsedFile> files_;
};

// Renders the set's template of that name (see template/exec/exec.h).
inline bool execute(const Set& set, std::string_view name, Output& out, const Value& data, std::string& error,
                    ReportParts* parts = nullptr, bool strictKeys = false) {
  return execute(set.templates(), name, out, data, error, parts, strictKeys);
}

}  // namespace quilvaron::tmpl

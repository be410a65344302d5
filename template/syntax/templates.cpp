// The lookup report of a set's template table.
#include "template/syntax/templates.h"

#include "template/text/forms.h"

namespace quilvaron::tmpl {

std::string TemplateTable::lookupError(std::string_view name) const {
  std::string s = "template: no template ";
  quote(s, name);
  s += " associated with template ";
  quote(s, setName_);
  return s;
}

}  // namespace quilvaron::tmpl

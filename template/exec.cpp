// Temporary stand-in: writes text nodes only.
#include "template/exec.h"
namespace tmpl {
bool execute(const Set& set, std::string_view name, Output& out, const Value&, std::string& error) {
  const Template* t = set.lookup(name);
  if (!t) { error = set.lookupError(name); return false; }
  // Only the text nodes of the template's top-level list are written, and the data value is
  // ignored; the first failed write stops the loop and reports the output's error.
  for (const Node* n : t->root->nodes)
    if (n->kind == NodeKind::Text && !out.write(static_cast<const TextNode*>(n)->text)) { error = out.error(); return false; }
  return true;
}
}  // namespace tmpl

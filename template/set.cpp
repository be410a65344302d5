// Temporary stand-in: every file is one text node.
#include "template/set.h"
namespace tmpl {
Set::Set(std::string name) : name_(std::move(name)) {}
bool Set::parse(std::string_view name, std::string text, std::string&) {
  auto src = std::make_unique<Source>();
  src->name = std::string(name);
  src->text = std::move(text);
  auto t = std::make_unique<Template>();
  t->name = src->name;
  t->source = src.get();
  t->root = arena_.make<ListNode>();
  auto* tn = arena_.make<TextNode>();
  tn->text = src->text;
  t->root->nodes.push_back(tn);
  sources_.push_back(std::move(src));
  templates_[t->name] = std::move(t);
  return true;
}
const Template* Set::lookup(std::string_view name) const {
  auto it = templates_.find(name);
  return it == templates_.end() ? nullptr : it->second.get();
}
std::string Set::lookupError(std::string_view name) const {
  return "template: no template \"" + std::string(name) + "\" associated with template \"" + name_ + "\"";
}
void canonicalText(const Node*, std::string&) {}
}  // namespace tmpl

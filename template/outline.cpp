// Where names stand in parsed templates: the public symbols() walks every template's tree
// with an explicit work list (no recursion) and turns each name into a symbol whose offset
// comes from the name's own place in the file's text (the trees keep names as views into it).
#include <algorithm>
#include <string_view>
#include <vector>

#include "quilvaron/template.h"
#include "template/api_bridge.h"
#include "template/set.h"
#include "template/syntax/tree.h"

namespace quilvaron {

namespace {

// The length of the quoted name that starts at offset (a double-quoted or raw string), or 0.
size_t quotedLength(std::string_view text, size_t offset) {
  if (offset >= text.size()) return 0;
  const char quote = text[offset];
  if (quote != '"' && quote != '`') return 0;
  for (size_t i = offset + 1; i < text.size(); ++i) {
    if (quote == '"' && text[i] == '\\') {
      ++i;
      continue;
    }
    if (text[i] == quote) return i + 1 - offset;
    if (quote == '"' && text[i] == '\n') return 0;
  }
  return 0;
}

class Walk {
 public:
  Walk(const tmpl::Template& t, std::vector<Symbol>& out) : t_(t), text_(t.source->text), out_(out) {}

  void run() {
    if (t_.defined != UINT32_MAX) {
      // The name is the first quoted text after the "{{" of its define or block.
      size_t quote = text_.find_first_of("\"`", t_.defined);
      if (size_t length = quote == std::string_view::npos ? 0 : quotedLength(text_, quote))
        add(Symbol::Kind::Definition, t_.name, quote, length);
    }
    std::vector<const tmpl::Node*> work;
    if (t_.root) work.push_back(t_.root);
    while (!work.empty()) {
      const tmpl::Node* n = work.back();
      work.pop_back();
      visit(n, work);
    }
  }

 private:
  void add(Symbol::Kind kind, std::string_view name, size_t offset, size_t length) {
    out_.push_back(Symbol{kind, std::string(name), t_.source->name, offset, length, t_.name});
  }
  // A name held as a view into the file's text.
  void addView(Symbol::Kind kind, std::string_view name) {
    if (name.empty() || name.data() < text_.data() || name.data() + name.size() > text_.data() + text_.size()) return;
    add(kind, name, static_cast<size_t>(name.data() - text_.data()), name.size());
  }
  void addFields(const std::vector<std::string_view>& idents, size_t from) {
    for (size_t i = from; i < idents.size(); ++i) addView(Symbol::Kind::Field, idents[i]);
  }

  void visit(const tmpl::Node* n, std::vector<const tmpl::Node*>& work) {
    using tmpl::NodeKind;
    auto push = [&](const tmpl::Node* child) {
      if (child) work.push_back(child);
    };
    switch (n->kind) {
      case NodeKind::List:
        for (const tmpl::Node* c : static_cast<const tmpl::ListNode*>(n)->nodes) push(c);
        break;
      case NodeKind::Action: push(static_cast<const tmpl::ActionNode*>(n)->pipe); break;
      case NodeKind::If:
      case NodeKind::Range:
      case NodeKind::With: {
        auto* b = static_cast<const tmpl::BranchNode*>(n);
        push(b->elseList);
        push(b->list);
        push(b->pipe);
        break;
      }
      case NodeKind::Template: {
        auto* t = static_cast<const tmpl::TemplateNode*>(n);
        if (size_t length = quotedLength(text_, n->pos)) add(Symbol::Kind::Invocation, t->name, n->pos, length);
        push(t->pipe);
        break;
      }
      case NodeKind::Pipe: {
        auto* p = static_cast<const tmpl::PipeNode*>(n);
        for (const tmpl::VariableNode* v : p->decl)
          if (!v->idents.empty()) addView(Symbol::Kind::Declaration, v->idents[0]);
        for (auto it = p->cmds.rbegin(); it != p->cmds.rend(); ++it) push(*it);
        break;
      }
      case NodeKind::Command: {
        const auto& args = static_cast<const tmpl::CommandNode*>(n)->args;
        for (auto it = args.rbegin(); it != args.rend(); ++it) push(*it);
        break;
      }
      case NodeKind::Identifier: addView(Symbol::Kind::Call, static_cast<const tmpl::IdentifierNode*>(n)->name); break;
      case NodeKind::Field: addFields(static_cast<const tmpl::FieldNode*>(n)->idents, 0); break;
      case NodeKind::Variable: {
        const auto& idents = static_cast<const tmpl::VariableNode*>(n)->idents;
        if (!idents.empty()) addView(Symbol::Kind::Variable, idents[0]);
        addFields(idents, 1);
        break;
      }
      case NodeKind::Chain: {
        auto* c = static_cast<const tmpl::ChainNode*>(n);
        addFields(c->fields, 0);
        push(c->node);
        break;
      }
      default: break;
    }
  }

  const tmpl::Template& t_;
  std::string_view text_;
  std::vector<Symbol>& out_;
};

}  // namespace

std::vector<Symbol> symbols(const TemplateSet& set) {
  std::vector<Symbol> out;
  detail::ValueAccess::set(set).forEachTemplate([&](const tmpl::Template& t) {
    if (t.source) Walk(t, out).run();
  });
  std::sort(out.begin(), out.end(), [](const Symbol& a, const Symbol& b) {
    return a.file != b.file ? a.file < b.file : a.offset < b.offset;
  });
  return out;
}

}  // namespace quilvaron

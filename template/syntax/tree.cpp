// Canonical text of parse trees. Written with an explicit work stack instead of recursion
// so that trees nested as deep as the parser allows are rendered without deep stacks.
#include "template/syntax/tree.h"

#include <algorithm>

#include "template/text/forms.h"

namespace quilvaron::tmpl {
namespace {

// One piece of output still to write: a node to expand, a literal, or a template call's
// name to quote.
struct Work {
  const Node* node = nullptr;
  std::string_view lit;
  bool quotedName = false;
};

class Writer {
 public:
  explicit Writer(std::string& out) : out_(out) {}

  void run(const Node* root) {
    // The root is the only work item pushed directly; every other item reaches the stack through
    // expand, so the loop ends once all of the root's pieces have been written.
    stack_.push_back({root, {}, false});
    while (!stack_.empty()) {
      // The item is copied before pop_back, because pop_back would invalidate a reference to it.
      Work w = stack_.back();
      stack_.pop_back();
      if (!w.node)
        out_ += w.lit;
      else if (w.quotedName)
        quote(out_, static_cast<const TemplateNode*>(w.node)->name);
      else
        expand(w.node);
    }
  }

 private:
  void lit(std::string_view s) { parts_.push_back({nullptr, s, false}); }
  // Null children, such as a missing pipe, are skipped and produce no output.
  void node(const Node* n) {
    if (n) parts_.push_back({n, {}, false});
  }
  // An operand; parenthesized when it is a pipeline.
  void operand(const Node* n) {
    // Only a pipeline operand gets parentheses, so an argument pipeline like `len .X` prints as
    // "(len .X)" and is not read as two plain arguments.
    bool paren = n && n->kind == NodeKind::Pipe;
    if (paren) lit("(");
    node(n);
    if (paren) lit(")");
  }

  // Nodes separated by sep (only operands can be pipelines, which get parentheses).
  template <class V>
  void join(const V& items, std::string_view sep) {
    for (size_t i = 0; i < items.size(); ++i) {
      if (i > 0) lit(sep);
      operand(items[i]);
    }
  }

  // parts_ is reused by every expansion, so it is cleared first. Leaf kinds write straight to out_
  // and return before anything is pushed, and only composite kinds queue pieces.
  void expand(const Node* n) {
    parts_.clear();
    switch (n->kind) {
      case NodeKind::List:
        for (const Node* c : static_cast<const ListNode*>(n)->nodes) node(c);
        break;
      case NodeKind::Text:
        out_ += static_cast<const TextNode*>(n)->text;
        return;
      case NodeKind::Action:
        lit("{{");
        node(static_cast<const ActionNode*>(n)->pipe);
        lit("}}");
        break;
      case NodeKind::If:
      case NodeKind::Range:
      case NodeKind::With: {
        auto* b = static_cast<const BranchNode*>(n);
        lit(n->kind == NodeKind::If ? "{{if " : n->kind == NodeKind::Range ? "{{range " : "{{with ");
        node(b->pipe);
        lit("}}");
        node(b->list);
        if (b->elseList) {
          lit("{{else}}");
          node(b->elseList);
        }
        lit("{{end}}");
        break;
      }
      case NodeKind::Template: {
        auto* t = static_cast<const TemplateNode*>(n);
        lit("{{template ");
        // The template node itself is queued with quotedName set, so run quotes its name instead
        // of expanding the node again.
        parts_.push_back({n, {}, true});
        if (t->pipe) {
          lit(" ");
          node(t->pipe);
        }
        lit("}}");
        break;
      }
      case NodeKind::Pipe: {
        auto* p = static_cast<const PipeNode*>(n);
        join(p->decl, ", ");
        // " := " appears only when the pipe declares variables, giving for example "$x, $y := .A |
        // f".
        if (!p->decl.empty()) lit(" := ");
        join(p->cmds, " | ");
        break;
      }
      case NodeKind::Command: {
        join(static_cast<const CommandNode*>(n)->args, " ");
        break;
      }
      case NodeKind::Identifier:
        out_ += static_cast<const IdentifierNode*>(n)->name;
        return;
      case NodeKind::Field:
        for (std::string_view id : static_cast<const FieldNode*>(n)->idents) out_.append(".").append(id);
        return;
      case NodeKind::Variable: {
        auto& ids = static_cast<const VariableNode*>(n)->idents;
        for (size_t i = 0; i < ids.size(); ++i) {
          if (i > 0) out_ += '.';
          out_ += ids[i];
        }
        return;
      }
      case NodeKind::Dot:
        out_ += '.';
        return;
      case NodeKind::Nil:
        out_ += "nil";
        return;
      case NodeKind::Bool:
        out_ += static_cast<const BoolNode*>(n)->value ? "true" : "false";
        return;
      case NodeKind::Number:
        out_ += static_cast<const NumberNode*>(n)->text;
        return;
      case NodeKind::String:
        out_ += static_cast<const StringNode*>(n)->quoted;
        return;
      case NodeKind::Chain: {
        auto* c = static_cast<const ChainNode*>(n);
        operand(c->node);
        for (std::string_view f : c->fields) {
          lit(".");
          lit(f);
        }
        break;
      }
    }
    // Pieces are collected in output order and pushed in reverse, so the first piece ends up on
    // top. For an Action, the queue "{{", pipe, "}}" becomes the stack "}}", pipe, "{{", and "{{"
    // is popped first.
    stack_.insert(stack_.end(), parts_.rbegin(), parts_.rend());
  }

  std::string& out_;
  std::vector<Work> stack_;
  std::vector<Work> parts_;
};

}  // namespace

NodeArena::~NodeArena() {
  // Each node recorded in nodes_ has its destructor run here. Their storage is freed afterwards,
  // when blocks_ releases its byte arrays.
  for (Node* n : nodes_) n->~Node();
}

void* NodeArena::allocate(size_t size) {
  constexpr size_t kAlign = alignof(std::max_align_t);
  constexpr size_t kBlock = 64 * 1024;
  // Sizes are rounded up to the maximum alignment. With an alignment of 16, a request of 20 bytes
  // takes 32, which keeps every returned pointer aligned.
  size = (size + kAlign - 1) / kAlign * kAlign;
  if (left_ < size) {
    // A request larger than 64 KiB gets a block of exactly its own size. Any bytes left in the
    // previous block are abandoned, because next_ moves to the new block.
    size_t bytes = size > kBlock ? size : kBlock;
    blocks_.push_back(std::unique_ptr<std::byte[]>(new std::byte[bytes]));
    next_ = blocks_.back().get();
    left_ = bytes;
  }
  void* p = next_;
  next_ += size;
  left_ -= size;
  return p;
}

LineColumn lineColumn(std::string_view text, size_t offset) {
  std::string_view before = text.substr(0, std::min(offset, text.size()));
  size_t line = 1 + static_cast<size_t>(std::count(before.begin(), before.end(), '\n'));
  size_t lastNewline = before.rfind('\n');
  size_t column = lastNewline == before.npos ? before.size() : before.size() - lastNewline - 1;
  return {line, column};
}

LineColumn appendLineColumn(std::string& out, std::string_view text, size_t offset) {
  LineColumn at = lineColumn(text, offset);
  // The position is appended as "line:column", and the numbers are also returned so callers can
  // use them separately.
  out.append(std::to_string(at.line)).append(":").append(std::to_string(at.column));
  return at;
}

void canonicalText(const Node* n, std::string& out) {
  // A null tree appends nothing.
  if (n) Writer(out).run(n);
}

}  // namespace quilvaron::tmpl

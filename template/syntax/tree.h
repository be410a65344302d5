// Parse trees of templates.
//
// Contract: nodes are plain structs owned by the NodeArena of the template set; they are
// never changed after parsing. Every node records `pos`, the byte offset in its file's
// source text at which it starts (see the parser for the chained-field rule). Texts held
// as string_view point into the file's source text, which the set keeps alive.
// canonicalText() writes the node's canonical form (used in parse messages and in
// execution error reports); it is iterative-safe up to the parser's nesting bound.
#pragma once
#include <cstddef>
#include <cstdint>
#include <new>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quilvaron::tmpl {

struct Function;

enum class NodeKind : uint8_t {
  List, Text, Action, If, Range, With, Template,
  Pipe, Command,
  Identifier, Field, Variable, Dot, Nil, Bool, Number, String, Chain,
};

struct Node {
  NodeKind kind;
  uint32_t pos = 0;
  explicit Node(NodeKind k) : kind(k) {}
  virtual ~Node() = default;
};

struct ListNode : Node {
  ListNode() : Node(NodeKind::List) {}
  std::vector<Node*> nodes;  // Text, Action, If, Range, With, Template
  // Where the list stops: the "{{" of the else or end marker that ends it, the text's end
  // for a file's top level. The list's items lie in [pos, end].
  uint32_t end = 0;
};

struct TextNode : Node {
  TextNode() : Node(NodeKind::Text) {}
  std::string_view text;
};

struct VariableNode;
struct CommandNode;

struct PipeNode : Node {
  PipeNode() : Node(NodeKind::Pipe) {}
  bool isAssign = false;              // "=" rather than ":="
  std::vector<VariableNode*> decl;    // declared / assigned variables
  std::vector<CommandNode*> cmds;
  // The one word of a pipeline of one command of one word (declarations aside), set by the
  // parser: rendering reaches it in place without looking through the commands.
  const Node* lone = nullptr;
};

struct ActionNode : Node {
  ActionNode() : Node(NodeKind::Action) {}
  PipeNode* pipe = nullptr;
};

// If, Range and With share one shape.
struct BranchNode : Node {
  explicit BranchNode(NodeKind k) : Node(k) {}
  PipeNode* pipe = nullptr;
  ListNode* list = nullptr;
  ListNode* elseList = nullptr;  // may be null
};

struct TemplateNode : Node {
  TemplateNode() : Node(NodeKind::Template) {}
  std::string name;          // the decoded template name
  PipeNode* pipe = nullptr;  // may be null
};

struct CommandNode : Node {
  CommandNode() : Node(NodeKind::Command) {}
  std::vector<Node*> args;  // operands: Identifier, Field, Variable, Dot, Nil, Bool, Number, String, Chain, Pipe
};

struct IdentifierNode : Node {
  IdentifierNode() : Node(NodeKind::Identifier) {}
  std::string_view name;
  const Function* func = nullptr;  // resolved at parse time
};

struct FieldNode : Node {
  FieldNode() : Node(NodeKind::Field) {}
  std::vector<std::string_view> idents;  // .A.B -> {A, B}
};

struct VariableNode : Node {
  VariableNode() : Node(NodeKind::Variable) {}
  std::vector<std::string_view> idents;  // $x.A -> {$x, A}
};

struct DotNode : Node { DotNode() : Node(NodeKind::Dot) {} };
struct NilNode : Node { NilNode() : Node(NodeKind::Nil) {} };

struct BoolNode : Node {
  BoolNode() : Node(NodeKind::Bool) {}
  bool value = false;
};

struct NumberNode : Node {
  NumberNode() : Node(NodeKind::Number) {}
  bool isInt = false, isUint = false, isFloat = false, isComplex = false;
  int64_t i = 0;
  uint64_t u = 0;
  double f = 0;
  double re = 0, im = 0;
  std::string_view text;  // as written
};

struct StringNode : Node {
  StringNode() : Node(NodeKind::String) {}
  std::string_view quoted;  // as written, quotes included
  std::string text;         // the value
};

struct ChainNode : Node {
  ChainNode() : Node(NodeKind::Chain) {}
  Node* node = nullptr;  // Identifier or Pipe (parenthesized)
  std::vector<std::string_view> fields;
};

// Owns every node of a template set. Nodes are carved out of large blocks (one heap
// allocation per many nodes) and destroyed together with the arena.
class NodeArena {
 public:
  NodeArena() = default;
  NodeArena(const NodeArena&) = delete;
  NodeArena& operator=(const NodeArena&) = delete;
  ~NodeArena();

  template <class T, class... A>
  T* make(A&&... a) {
    static_assert(alignof(T) <= alignof(std::max_align_t));
    T* raw = new (allocate(sizeof(T))) T(std::forward<A>(a)...);
    nodes_.push_back(raw);
    return raw;
  }

 private:
  void* allocate(size_t size);
  std::vector<std::unique_ptr<std::byte[]>> blocks_;
  std::byte* next_ = nullptr;
  size_t left_ = 0;
  std::vector<Node*> nodes_;  // every node made, for destruction
};

// Appends the canonical text of n to out.
void canonicalText(const Node* n, std::string& out);
inline std::string canonicalText(const Node* n) {
  std::string s;
  canonicalText(n, s);
  return s;
}

// The source a template was parsed from.
struct Source {
  std::string name;       // parse name: the file's base name
  std::string_view text;  // the whole file text: owned, or held alive by keep
  std::string owned;
  std::shared_ptr<const void> keep;
};

// The place of a byte offset into text (clamped to its end): the line counts from 1; the
// column is the number of bytes between the last newline before the offset and the offset,
// from 0 (the offset itself on the first line). appendLineColumn() appends it as
// "LINE:COLUMN" and returns it. Execution error reports and the hints after a failed parse
// give places alike.
struct LineColumn {
  size_t line, column;
};
LineColumn lineColumn(std::string_view text, size_t offset);
LineColumn appendLineColumn(std::string& out, std::string_view text, size_t offset);

struct Template {
  std::string name;
  const Source* source = nullptr;
  ListNode* root = nullptr;  // null: named but never given a body
  // The offset of the "{{" of the define or block that gave the body; UINT32_MAX for a
  // file's own top-level text.
  uint32_t defined = UINT32_MAX;
};

}  // namespace quilvaron::tmpl

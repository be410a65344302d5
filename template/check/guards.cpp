#include "template/check/guards.h"

#include "template/check/parts.h"

namespace quilvaron::tmpl::check {
namespace {

bool isPath(const Node* n) {
  return n->kind == NodeKind::Dot || n->kind == NodeKind::Field || n->kind == NodeKind::Variable;
}

// The function a word calls, when it is one of the built-ins or the generator's functions
// with the signature that gives the test its meaning.
std::string_view calledName(const Node* n) {
  if (n->kind != NodeKind::Identifier) return {};
  const Function* f = static_cast<const IdentifierNode*>(n)->func;
  if (!f) return {};
  if (isBuiltin(f)) return f->name;
  if (f->name == "isInt" && f->params == std::vector<Param>{Param::Any}) return f->name;
  if (f->name == "isPresent" && f->params == std::vector<Param>{Param::JsonMap}) return f->name;
  return {};
}

// The one command of a pipeline that declares nothing, or null.
const CommandNode* soleCommand(const PipeNode* p) {
  return p && p->decl.empty() && p->cmds.size() == 1 ? p->cmds[0] : nullptr;
}

class Reader {
 public:
  Reader(const TypeNameOf& typeNameOf, std::vector<KindTest>& out) : typeNameOf_(typeNameOf), out_(out) {}

  // One argument of a condition: a path, or a parenthesized pipeline.
  void term(const Node* n, bool positive, size_t depth) {
    if (depth > kMaxGuardDepth) return;
    if (isPath(n)) return add({KindTest::What::Truth, positive, n, {}});
    if (n->kind == NodeKind::Pipe)
      if (const CommandNode* c = soleCommand(static_cast<const PipeNode*>(n))) command(c, positive, depth + 1);
  }

  void command(const CommandNode* c, bool positive, size_t depth) {
    const auto& args = c->args;
    if (args.size() == 1) return term(args[0], positive, depth);
    std::string_view fn = calledName(args[0]);
    if (fn == "not" && args.size() == 2) return term(args[1], !positive, depth + 1);
    if ((fn == "and" && positive) || (fn == "or" && !positive)) {
      for (size_t i = 1; i < args.size(); ++i) term(args[i], positive, depth + 1);
      return;
    }
    if ((fn == "isInt" || fn == "isPresent") && args.size() == 2 && isPath(args[1]))
      return add({fn == "isInt" ? KindTest::What::IsInt : KindTest::What::IsPresent, positive, args[1], {}});
    if ((fn == "eq" || (fn == "ne" && args.size() == 3)) && args.size() >= 3) typeNames(args, fn == "eq" ? positive : !positive);
  }

 private:
  // eq/ne of a %T name and text constants: `eq (printf "%T" X) "a" "b"`, `eq $t "a"`.
  void typeNames(const std::vector<Node*>& args, bool holds) {
    const Node* target = nullptr;
    const Node* first = args[1];
    if (first->kind == NodeKind::Pipe)
      target = typeNameTarget(static_cast<const PipeNode*>(first));
    else if (first->kind == NodeKind::Variable && static_cast<const VariableNode*>(first)->idents.size() == 1)
      target = typeNameOf_(static_cast<const VariableNode*>(first));
    if (!target) return;
    KindTest t{KindTest::What::TypeName, holds, target, {}};
    for (size_t i = 2; i < args.size(); ++i) {
      if (args[i]->kind != NodeKind::String) return;
      t.names.push_back(static_cast<const StringNode*>(args[i])->text);
    }
    add(std::move(t));
  }

  void add(KindTest t) {
    if (out_.size() < kMaxTests) out_.push_back(std::move(t));
  }

  const TypeNameOf& typeNameOf_;
  std::vector<KindTest>& out_;
};

// Whether a value of kind k (a record with the parts given) can pass the test as it is set.
bool passes(const KindTest& t, Type k, const Parts* record) {
  bool nil = k == Type::Absent || k == Type::Nothing;
  switch (t.what) {
    case KindTest::What::Truth: return t.holds ? !nil : k != Type::Record;
    case KindTest::What::IsInt: return (k == Type::Int || k == Type::Double) == t.holds;
    case KindTest::What::IsPresent: return k == Type::JsonMap || (!t.holds && k == Type::Absent);
    case KindTest::What::TypeName: {
      if (k == Type::Record && !record) return true;  // a record of unknown type: any name
      std::string_view name = nil ? typeName(Type::Nothing) : k == Type::Record ? std::string_view(record->typeName)
                                                                                : typeName(k);
      bool named = false;
      for (std::string_view n : t.names) named = named || n == name;
      return named == t.holds;
    }
  }
  return true;
}

}  // namespace

std::vector<KindTest> impliedTests(const PipeNode* condition, bool positive, const TypeNameOf& typeNameOf) {
  std::vector<KindTest> out;
  if (const CommandNode* c = soleCommand(condition)) Reader(typeNameOf, out).command(c, positive, 0);
  return out;
}

const Node* typeNameTarget(const PipeNode* p) {
  const CommandNode* c = p && p->cmds.size() == 1 ? p->cmds[0] : nullptr;
  if (!c || c->args.size() != 3 || calledName(c->args[0]) != "printf") return nullptr;
  const Node* format = c->args[1];
  if (format->kind != NodeKind::String || static_cast<const StringNode*>(format)->text != "%T") return nullptr;
  return isPath(c->args[2]) ? c->args[2] : nullptr;
}

Shape narrowed(const Shape& s, const KindTest& test) {
  Shape r = s;
  r.kinds = 0;
  // A value whose truth is known passes a truth test, or no kind of it does.
  if (test.what == KindTest::What::Truth && s.truth != Shape::Truth::Unknown &&
      (s.truth == Shape::Truth::True) != test.holds)
    return r;
  for (unsigned i = 0; (Kinds{1} << i) <= kAllKinds; ++i) {
    Type k = static_cast<Type>(i);
    if (!s.has(k)) continue;
    if (k != Type::Slot) {
      if (passes(test, k, s.record.get())) r.kinds |= bit(k);
      continue;
    }
    // A slot is tested by what it holds (JSON null as nil).
    Shape held = narrowed(jsonPart(s.content), test);
    if (held.reached()) {
      r.kinds |= bit(Type::Slot);
      r.content = std::make_shared<const Shape>(std::move(held));
    }
  }
  return r;
}

}  // namespace quilvaron::tmpl::check

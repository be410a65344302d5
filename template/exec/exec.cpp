// Walking parse trees: text and actions, if/with/range, template invocation, pipelines,
// commands, field and key access, and variables. Calls live in call.cpp, report composition
// in report.cpp.
//
// The walk recurses once per nested list, control structure and template invocation; the
// recursive members keep their frames small (the heavy work sits in separate, non-inlined
// members) so that the deepest allowed invocation chain fits the rendering thread's stack.
#include "template/exec/exec.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <iterator>

#include "template/exec/state.h"
#include "template/rules/names.h"
#include "template/rules/operands.h"
#include "template/text/printf.h"
#include "util/stack.h"

namespace quilvaron::tmpl {

namespace {

// The named template, or null with the lookup failure reported.
const Template* lookup(const TemplateTable& templates, std::string_view name, std::string& error,
                       ReportParts* parts) {
  const Template* t = templates.lookup(name);
  if (!t) {
    error = templates.lookupError(name);
    if (parts) *parts = {"", 0, -1, std::string(name), "", error.substr(std::string_view("template: ").size())};
  }
  return t;
}

}  // namespace

bool execute(const TemplateTable& templates, std::string_view name, Output& out, const Value& data, std::string& error,
             ReportParts* parts, bool strictKeys) {
  const Template* t = lookup(templates, name, error, parts);
  if (!t) return false;
  detail::Exec exec(templates, out, error);
  exec.parts = parts;
  exec.strictKeys = strictKeys;
  return exec.run(t, data);
}

std::vector<Problem> executeAll(const TemplateTable& templates, std::string_view name, Output& out,
                                const Value& data, bool strictKeys) {
  std::vector<Problem> problems;
  std::string error;
  ReportParts parts;
  if (const Template* t = lookup(templates, name, error, &parts)) {
    detail::Exec exec(templates, out, error);
    exec.parts = &parts;
    exec.strictKeys = strictKeys;
    exec.problems = &problems;
    MarkerWatch watch(exec.markers);
    if (exec.run(t, data)) return problems;
  }
  problems.push_back({false, std::move(parts)});
  return problems;
}

namespace detail {
namespace {

// Room kept free below the deepest walk frame for the calls a step makes (functions,
// formatting, composing a report).
constexpr size_t kStackReserve = limits::kStackReserve;

}  // namespace

Exec::Exec(const TemplateTable& templates, Output& out, std::string& error)
    : templates_(templates), out_(out), error_(error), stack_(kStackReserve) {}

bool Exec::run(const Template* t, const Value& data) {
  tmpl_ = t;
  vars_.push_back({"$", data});
  if (!t->root) return fail(quoted(t->name) + " is an incomplete or empty template");
  return walk(data, t->root);
}

// The children of a list in order. Text and actions that print a value read in place, the
// commonest children, are done here: no call, no stack check (neither recurses). Inlined into
// walk and into a range's iterations, which walk the body list without a further check.
[[gnu::always_inline]] inline bool Exec::walkList(const Value& dot, const ListNode* l) {
  for (const Node* child : l->nodes) {
    if (child->kind == NodeKind::Text) {
      node = child;
      if (!write(static_cast<const TextNode*>(child)->text)) return false;
      continue;
    }
    if (child->kind == NodeKind::Action) {
      if (const Value* reached = reachInPlace(dot, static_cast<const ActionNode*>(child)->pipe)) {
        node = child;
        if (!print(*reached)) return false;
        continue;
      }
    }
    if (!walk(dot, child) && !recover()) return false;
  }
  return true;
}

bool Exec::walk(const Value& dot, const Node* n) {
  node = n;
  if (stackExhausted()) return false;
  switch (n->kind) {
    case NodeKind::Text:
      return write(static_cast<const TextNode*>(n)->text);
    case NodeKind::List:
      return walkList(dot, static_cast<const ListNode*>(n));
    case NodeKind::Action: {
      const PipeNode* pipe = static_cast<const ActionNode*>(n)->pipe;
      if (const Value* reached = reachInPlace(dot, pipe)) {
        node = n;
        return print(*reached);
      }
      if (pipe->decl.empty() && pipe->cmds.size() == 1 && pipe->cmds[0]->args[0]->kind == NodeKind::Identifier)
        return printCall(dot, static_cast<const ActionNode*>(n));
      Value v;
      if (!evalPipeline(dot, pipe, v)) return false;
      if (!pipe->decl.empty()) return true;
      node = n;
      return print(v);
    }
    case NodeKind::If:
    case NodeKind::With:
      return walkBranch(dot, static_cast<const BranchNode*>(n));
    case NodeKind::Range:
      return walkRange(dot, static_cast<const BranchNode*>(n));
    case NodeKind::Template:
      return walkTemplate(dot, static_cast<const TemplateNode*>(n));
    default:
      return fail("unknown node: " + canonicalText(n));
  }
}

// An action of one function call, as evalPipeline and print do it; printf writes its text to
// the output without making a value of it.
[[gnu::noinline]] bool Exec::printCall(const Value& dot, const ActionNode* n) {
  const PipeNode* pipe = n->pipe;
  node = pipe;
  if (stackExhausted()) return false;
  const CommandNode* cmd = pipe->cmds[0];
  auto* ident = static_cast<const IdentifierNode*>(cmd->args[0]);
  Value v;
  if (!evalFunction(dot, ident, cmd, cmd->args, nullptr, v, true)) return false;
  if (ident->func->builtin == Builtin::Printf) return true;
  if (v.is(Type::Slot)) v = v.open();
  node = n;
  return print(v);
}

// Absent prints "<no value>"; text is written as it is; anything else in its default form.
// The commonest forms are written here directly: integers, booleans, and doubles holding an
// integer of at most six digits (their default form is that integer's digits; from a million
// on it is the exponent form).
[[gnu::noinline]] bool Exec::print(const Value& v) {
  if (v.is(Type::Text)) return write(v.str());
  if (v.isAbsent()) return write("<no value>");
  if (v.is(Type::Bool)) return write(v.boolValue() ? std::string_view("true") : std::string_view("false"));
  int64_t whole = 0;
  bool integral = v.is(Type::Int);
  if (integral) {
    whole = v.intValue();
  } else if (v.is(Type::Double)) {
    double d = v.doubleValue();
    integral = d > -1e6 && d < 1e6 && d == static_cast<double>(static_cast<int64_t>(d)) &&
               !(d == 0 && std::signbit(d));
    whole = integral ? static_cast<int64_t>(d) : 0;
  }
  if (integral) {
    char digits[24];
    return write(std::string_view(digits, static_cast<size_t>(std::to_chars(digits, digits + sizeof digits, whole).ptr - digits)));
  }
  scratch_.clear();
  formatValue(scratch_, v);
  return write(scratch_);
}

bool Exec::walkBranch(const Value& dot, const BranchNode* n) {
  size_t height = vars_.size();
  Value v;
  const Value* reached = n->kind == NodeKind::If ? reachInPlace(dot, n->pipe) : nullptr;
  if (!reached && !evalPipeline(dot, n->pipe, v)) {
    vars_.resize(height);  // what a parenthesized pipeline declared before failing
    return false;
  }
  bool ok;
  if (truth(reached ? *reached : v))
    ok = walk(n->kind == NodeKind::With ? v : dot, n->list);
  else
    ok = !n->elseList || walk(dot, n->elseList);
  if (ok) vars_.resize(height);
  return ok;
}

[[gnu::noinline]] bool Exec::walkRange(const Value& dot, const BranchNode* n) {
  size_t varsBefore = vars_.size();
  // The collection: read in place and used there when it lies in dot's data, which stays as
  // it is for the whole loop; else held here (a variable may change in the body, and the
  // declared variables take copies of it anyway).
  Value held;
  const Value* reached = reachChain(dot, n->pipe);
  if (reached) {
    if (!n->pipe->decl.empty() || n->pipe->cmds[0]->args[0]->kind == NodeKind::Variable) {
      held = *reached;
      reached = &held;
      if (!declare(n->pipe, held)) return false;
    }
  } else if (!evalPipeline(dot, n->pipe, held)) {
    vars_.resize(varsBefore);  // what a parenthesized pipeline declared before failing
    return false;
  }
  // The body reaches values of its own, which replace the one reached here: the loop keeps a
  // view of it (the data it lies in outlives the loop).
  Value local;
  if (reached == &view_) {
    local = view_.viewOf();
    reached = &local;
  }
  const Value& coll = reached ? *reached : held;
  if (!rules::rangeable(coll.type())) {
    std::string msg = "range can't iterate over " + valueText(coll);
    vars_.resize(varsBefore);  // the loop's variables, declared already
    return fail(msg);
  }
  size_t varsOfLoop = vars_.size();
  const PipeNode* pipe = n->pipe;
  size_t declared = pipe->decl.size();

  // One iteration: bind the element (last variable) and the index (first of two), walk the
  // body with the element as dot, and drop what the body declared.
  auto iterate = [&](const Value& index, const Value& elem) -> bool {
    if (pipe->isAssign) {
      if (declared >= 1 && !assignVar(pipe->decl[declared - 1]->idents[0], elem)) return false;
      if (declared >= 2 && !assignVar(pipe->decl[0]->idents[0], index)) return false;
    } else {
      if (declared >= 1) vars_[varsOfLoop - 1].value = elem;
      if (declared >= 2) vars_[varsOfLoop - 2].value = index;
    }
    if (!walkList(elem, n->list)) return false;
    if (vars_.size() != varsOfLoop) vars_.resize(varsOfLoop);
    return true;
  };

  bool any = false;
  switch (coll.type()) {
    // The element (and key) values are counted once and moved along the container: each
    // iteration repoints them, so a long range counts nothing per element.
    case Type::JsonList: {
      size_t len = coll.listLen();
      if (len == 0) break;
      Value elem = coll.listElem(0);
      const Cell* items = coll.listCells();
      for (size_t i = 0; i < len; ++i) {
        elem.repointSlot(items + i);
        if (!iterate(Value::integer(static_cast<int64_t>(i)), elem)) return false;
      }
      any = true;
      break;
    }
    case Type::TextMap:
      if (const TextMapObject* m = coll.textMapObj(); m && !m->entries.empty()) {
        Value key = Value::textShared(m->entries[0].first, m), text = key;
        for (const auto& [k, t] : m->entries) {
          key.repointText(k);
          text.repointText(t);
          if (!iterate(key, text)) return false;
        }
        any = true;
      }
      break;
    case Type::JsonMap:
      if (size_t size = coll.size(); size > 0) {
        const Entry* entries = coll.mapEntries();
        Value key = Value::textShared(entries[0].key(), coll.owner());
        Value slot = Value::slot(&entries[0].cell, coll.owner());
        for (size_t i = 0; i < size; ++i) {
          key.repointText(entries[i].key());
          slot.repointSlot(&entries[i].cell);
          if (!iterate(key, slot)) return false;
        }
        any = true;
      }
      break;
    default:  // absent: no iteration
      break;
  }
  if (!any && n->elseList && !walk(dot, n->elseList)) return false;
  vars_.resize(varsBefore);
  return true;
}

const Template* Exec::invokedTemplate(const TemplateNode* n) {
  Invoked& slot = invoked_[(reinterpret_cast<uintptr_t>(n) >> 4) % std::size(invoked_)];
  if (slot.node != n) slot = {n, templates_.lookup(n->name)};
  return slot.t;
}

bool Exec::walkTemplate(const Value& dot, const TemplateNode* n) {
  const Template* t = invokedTemplate(n);
  if (!t) return fail("template " + quoted(n->name) + " not defined");
  if (depth_ >= kMaxTemplateDepth)
    return failAll("exceeded maximum template depth (" + std::to_string(kMaxTemplateDepth) + ")");
  Value data;
  if (const Value* reached = n->pipe ? reachInPlace(dot, n->pipe) : nullptr)
    data = *reached;
  else if (n->pipe && !evalPipeline(dot, n->pipe, data))
    return false;

  // The invoked template sees only its own "$"; the caller's frame is restored afterwards.
  const Template* callerTemplate = tmpl_;
  size_t callerBase = frameBase_;
  tmpl_ = t;
  frameBase_ = vars_.size();
  ++depth_;
  vars_.push_back({"$", data});
  if (t->root && !walk(data, t->root)) return false;
  vars_.resize(frameBase_);
  --depth_;
  frameBase_ = callerBase;
  tmpl_ = callerTemplate;
  node = n;
  return true;
}

// ---- pipelines and commands -----------------------------------------------------------------

[[gnu::noinline]] bool Exec::evalPipeline(const Value& dot, const PipeNode* pipe, Value& result) {
  node = pipe;
  if (stackExhausted()) return false;
  Value piped;
  bool hasPiped = false;
  for (const CommandNode* cmd : pipe->cmds) {
    Value r;
    if (!evalCommand(dot, cmd, hasPiped ? &piped : nullptr, r)) return false;
    // Every command's result that is a slot is replaced by what it holds.
    piped = r.is(Type::Slot) ? r.open() : std::move(r);
    hasPiped = true;
  }
  if (!declare(pipe, piped)) return false;
  result = std::move(piped);
  return true;
}

// Declares (or assigns) the pipeline's variables with its value.
bool Exec::declare(const PipeNode* pipe, const Value& v) {
  for (const VariableNode* var : pipe->decl) {
    if (pipe->isAssign) {
      if (!assignVar(var->idents[0], v)) return false;
    } else {
      vars_.push_back({var->idents[0], v});
    }
  }
  return true;
}

bool Exec::evalCommand(const Value& dot, const CommandNode* cmd, const Value* piped, Value& result) {
  const Node* first = cmd->args[0];
  bool hasArgs = cmd->args.size() > 1 || piped;
  switch (first->kind) {
    case NodeKind::Field:
      return evalFieldNode(dot, static_cast<const FieldNode*>(first), hasArgs, result);
    case NodeKind::Chain:
      return evalChainNode(dot, static_cast<const ChainNode*>(first), hasArgs, result);
    case NodeKind::Identifier:
      return evalFunction(dot, static_cast<const IdentifierNode*>(first), cmd, cmd->args, piped, result);
    case NodeKind::Pipe:
      // A parenthesized pipeline holds all its arguments itself.
      return evalPipeline(dot, static_cast<const PipeNode*>(first), result);
    case NodeKind::Variable:
      return evalVariableNode(static_cast<const VariableNode*>(first), hasArgs, result);
    default:
      break;
  }
  node = first;
  if (hasArgs) return fail("can't give argument to non-function " + canonicalText(first));
  switch (first->kind) {
    case NodeKind::Dot:
      result = dot;
      return true;
    case NodeKind::Nil:
      return fail("nil is not a command");
    case NodeKind::Bool:
    case NodeKind::Number:
    case NodeKind::String:
      return constantValue(first, result);
    default:
      return fail("can't evaluate command " + quoted(canonicalText(first)));
  }
}

// ---- field and key access -------------------------------------------------------------------

bool Exec::evalFieldNode(const Value& dot, const FieldNode* n, bool hasArgs, Value& result) {
  node = n;
  result = dot;
  return evalFieldChain(result, n->idents, hasArgs);
}

bool Exec::evalVariableNode(const VariableNode* n, bool hasArgs, Value& result) {
  node = n;
  if (!readVar(n->idents[0], result)) return false;
  if (n->idents.size() == 1) {
    if (hasArgs) return fail("can't give argument to non-function " + canonicalText(n));
    return true;
  }
  return evalFieldChain(result, std::span(n->idents).subspan(1), hasArgs);
}

bool Exec::evalChainNode(const Value& dot, const ChainNode* n, bool hasArgs, Value& result) {
  node = n;
  const Node* head = n->node;
  if (head->kind == NodeKind::Pipe) {
    if (!evalPipeline(dot, static_cast<const PipeNode*>(head), result)) return false;
  } else if (head->kind == NodeKind::Identifier) {
    auto* ident = static_cast<const IdentifierNode*>(head);
    if (!evalFunction(dot, ident, ident, std::span(&n->node, 1), nullptr, result)) return false;
  } else {
    return fail("indirection through explicit nil in " + canonicalText(n));
  }
  return evalFieldChain(result, n->fields, hasArgs);
}

bool Exec::evalFieldChain(Value& receiver, std::span<const std::string_view> names, bool hasArgs) {
  for (size_t i = 0; i < names.size(); ++i)
    if (!evalField(names[i], hasArgs && i + 1 == names.size(), receiver)) return false;
  return true;
}

// Applies one name to receiver, replacing it with the result.
bool Exec::evalField(std::string_view name, bool hasArgs, Value& receiver) {
  if (receiver.isAbsent()) return true;
  bool wasSlot = receiver.is(Type::Slot);
  if (wasSlot) {
    const Cell* content = receiver.slotContent();
    if (!content || content->isNothing())
      return fail("nil pointer evaluating " + std::string(typeName(Type::Slot)) + "." + std::string(name));
    Value held = Value::of(*content, receiver.owner());
    receiver = std::move(held);
  }
  switch (receiver.type()) {
    case Type::Record: {
      const RecordObject* r = receiver.recordObj();
      int i = r && r->type ? r->type->find(name) : -1;
      if (i < 0) break;
      if (!rules::fieldReachable(name))
        return fail(std::string(name) + " is an unexported field of struct type " +
                    std::string(wasSlot ? typeName(Type::Slot) : receiver.typeName()));
      if (hasArgs) return fail(std::string(name) + " has arguments but cannot be invoked as function");
      Value field = r->fields[static_cast<size_t>(i)];
      receiver = std::move(field);
      return true;
    }
    case Type::TextMap: {
      if (hasArgs) return fail(std::string(name) + " is not a method but has arguments");
      const TextMapObject* m = receiver.textMapObj();
      const std::string* text = m ? m->find(name) : nullptr;
      if (!text && strictKeys) return fail("map has no entry for key " + quoted(name));
      Value found = text ? Value::textShared(*text, m) : Value();
      receiver = std::move(found);
      return true;
    }
    case Type::JsonMap: {
      if (hasArgs) return fail(std::string(name) + " is not a method but has arguments");
      Value slot = receiver.mapSlot(name);
      if (slot.isAbsent() && strictKeys) return fail("map has no entry for key " + quoted(name));
      receiver = std::move(slot);
      return true;
    }
    default:
      break;
  }
  return fail("can't evaluate field " + std::string(name) + " in type " +
              std::string(wasSlot ? typeName(Type::Slot) : receiver.typeName()));
}

// ---- values reached in place ----------------------------------------------------------------

namespace {

const Value kAbsent;

}  // namespace

// What the pipeline prints when it is one bare field or variable chain (., .A.b, $x, $x.A),
// found where it stands in the data: no counted copy is made, so printing or testing it
// costs no reference counting. The result is what evalPipeline would give (a slot opened).
// Null leaves the pipeline to evalPipeline: declarations, arguments, any step that would
// fail, a missing key with strict keys, a text map entry (which has no Value to point at).
// A member of a list or map comes back as a view in view_. The pointer is good until the
// variables change or the next reach. reachChain is the same whatever the pipeline declares:
// its caller declares the variables.

[[gnu::noinline]] const Value* Exec::reachNode(const Value& dot, const Node* first) {
  const Value* v = &dot;
  std::span<const std::string_view> names;
  if (first->kind == NodeKind::Field) {
    names = static_cast<const FieldNode*>(first)->idents;
  } else if (first->kind == NodeKind::Variable) {
    auto* var = static_cast<const VariableNode*>(first);
    v = findVar(var->idents[0]);
    if (!v) return nullptr;
    names = std::span(var->idents).subspan(1);
  } else if (first->kind != NodeKind::Dot) {
    return nullptr;
  }
  // The chain runs through values (v) and, inside lists and JSON maps, through their cells
  // (c, kept by owner): a cell is the content of a slot.
  const Cell* c = nullptr;
  const Object* owner = nullptr;
  // A key a JSON map lacks gives no value, and so does every name after it; with strict
  // keys it is an error, which evalPipeline reports.
  auto missingKey = [&]() -> const Value* {
    if (strictKeys) return nullptr;
    node = first;
    return &kAbsent;
  };
  auto enterSlot = [&](const Value* slot) {
    c = slot->slotContent();
    owner = slot->owner();
    v = nullptr;
  };
  if (v->is(Type::Slot)) enterSlot(v);
  for (std::string_view name : names) {
    if (!v) {
      if (!c || c->isNothing()) return nullptr;
      if (c->tag() == Type::JsonMap) {
        const Entry* e = findEntry(c->entries(), c->count(), name);
        if (!e) return missingKey();
        c = &e->cell;
        continue;
      }
      if (c->tag() != Type::Slot) return nullptr;
      v = c->boxedValue();  // any other kind, boxed: go on with it
      c = nullptr;
    }
    if (v->is(Type::Record)) {
      const RecordObject* r = v->recordObj();
      int i = r && r->type ? r->type->find(name) : -1;
      if (i < 0 || !rules::fieldReachable(name)) return nullptr;
      v = &r->fields[static_cast<size_t>(i)];
      if (v->is(Type::Slot)) enterSlot(v);
    } else if (v->is(Type::JsonMap)) {
      const Entry* e = v->mapEntries() ? findEntry(v->mapEntries(), v->size(), name) : nullptr;
      if (!e) return missingKey();
      c = &e->cell;
      owner = v->owner();
      v = nullptr;
    } else {
      return nullptr;
    }
  }
  node = first;  // where evalPipeline would have left it
  if (v) return v;
  if (!c || c->isNothing()) return &kAbsent;
  if (c->tag() == Type::Slot) return c->boxedValue();
  view_.becomeView(*c, owner);
  return &view_;
}

// ---- variables ------------------------------------------------------------------------------

Value* Exec::findVar(std::string_view name) {
  for (size_t i = vars_.size(); i-- > frameBase_;)
    if (sameName(vars_[i].name, name)) return &vars_[i].value;
  return nullptr;
}

bool Exec::readVar(std::string_view name, Value& result) {
  if (const Value* v = findVar(name)) {
    result = *v;
    return true;
  }
  return fail("undefined variable: " + std::string(name));
}

bool Exec::assignVar(std::string_view name, const Value& v) {
  if (Value* slot = findVar(name)) {
    *slot = v;
    return true;
  }
  return fail("undefined variable: " + std::string(name));
}

}  // namespace detail
}  // namespace quilvaron::tmpl

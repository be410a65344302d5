// Function calls: counting the arguments, evaluating each word for its parameter, converting
// constants and values to the parameter kinds, calling the implementation and turning its
// failure into "error calling NAME: TEXT". Also the values of constants, shared with commands.
#include <exception>

#include "template/exec/state.h"
#include "template/rules/calls.h"
#include "template/rules/literal.h"
#include "template/rules/operands.h"
#include "template/text/printf.h"

namespace quilvaron::tmpl::detail {
namespace {

// Whether a parameter can be null (the rules say), and its null value: nothing, absent, or a
// never-filled container.
bool nullValue(Param p, Value& v) {
  Type t;
  if (!rules::nullType(p, t)) return false;
  switch (t) {
    case Type::Nothing: v = Value::nothing(); break;
    case Type::TextMap: v = Value::textMap(nullptr); break;
    case Type::JsonMap: v = Value::nilMap(); break;
    case Type::JsonList: v = Value::nilList(); break;
    default: v = Value(); break;
  }
  return true;
}

std::string paramName(Param p) { return std::string(paramTypeName(p)); }

}  // namespace

bool Exec::evalFunction(const Value& dot, const IdentifierNode* ident, const Node* blame,
                        std::span<const Node* const> args, const Value* piped, Value& result, bool toOutput) {
  node = ident;
  const Function* fn = ident->func;
  if (!fn || !fn->impl) return fail(quoted(ident->name) + " is not a defined function");
  size_t words = args.size() - 1;
  if (!rules::arityFits(*fn, words, piped != nullptr)) return fail(rules::arityFault(*fn, words, piped != nullptr));
  if (fn->builtin != Builtin::None && !piped && !toOutput && quickBuiltin(dot, *fn, args, result)) return true;
  toOutput = toOutput && fn->builtin == Builtin::Printf;

  size_t base = args_.size();
  if (!evalArgs(dot, *fn, args, piped)) return false;

  std::string err;
  bool ok;
  try {
    if (toOutput) {  // printf, whose text goes to the output as it is
      scratch_.clear();
      formatPrintf(scratch_, args_[base].str(), std::span<const Value>(args_.data() + base + 1, args_.size() - base - 1));
      ok = true;
    } else {
      ok = fn->impl(std::span<const Value>(args_.data() + base, args_.size() - base), result, err);
    }
  } catch (const std::exception& e) {
    ok = false;
    err = e.what();
  } catch (...) {
    ok = false;
    err = "unknown fault";
  }
  if (problems) [[unlikely]]
    placeMarkers(*fn, words > 0 ? args[1] : blame, base);
  args_.erase(args_.begin() + static_cast<std::ptrdiff_t>(base), args_.end());
  if (!ok) {
    node = blame;
    return fail("error calling " + std::string(fn->name) + ": " + err);
  }
  return !toOutput || write(scratch_);
}

bool Exec::evalArgs(const Value& dot, const Function& fn, std::span<const Node* const> args, const Value* piped) {
  size_t words = args.size() - 1;
  for (size_t i = 0; i < words; ++i) {
    Value v;
    if (!evalArg(dot, rules::paramOfWord(fn, i), args[i + 1], v)) return false;
    args_.push_back(std::move(v));
  }
  if (piped) {
    Value v = *piped;
    if (!convert(v, rules::paramOfPiped(fn, words))) return false;
    args_.push_back(std::move(v));
  }
  return true;
}

// An operand of a quick built-in: a constant, or a chain (or dot) found in place, read as a
// view (the data it lies in outlives the call). Null when the general call must evaluate it.
const Value* Exec::quickOperand(const Value& dot, const Node* w, Value& hold) {
  switch (w->kind) {
    case NodeKind::Field:
    case NodeKind::Variable:
    case NodeKind::Dot:
      if (const Value* r = reachNode(dot, w)) {
        hold = r->viewOf();
        return &hold;
      }
      return nullptr;
    case NodeKind::Number: {
      bool overflow;
      if (rules::constantType(w, overflow) == Type::Absent || overflow) return nullptr;
      [[fallthrough]];
    }
    case NodeKind::String:
    case NodeKind::Bool:
      return constantValue(w, hold) ? &hold : nullptr;
    default:
      return nullptr;
  }
}

// len, not, eq and ne of words found in place, as the general call computes them. Only the
// cases that succeed are done here: false leaves the call (and every failure, with its
// report) to the general path, which evaluates the words again.
bool Exec::quickBuiltin(const Value& dot, const Function& fn, std::span<const Node* const> args, Value& result) {
  Value a, b;
  switch (fn.builtin) {
    case Builtin::Len: {
      const Value* x = args.size() == 2 ? quickOperand(dot, args[1], a) : nullptr;
      if (!x || !rules::hasLength(x->type())) return false;
      result = Value::integer(static_cast<int64_t>(x->is(Type::Text) ? x->str().size() : x->size()));
      return true;
    }
    case Builtin::Not: {
      const Value* x = args.size() == 2 ? quickOperand(dot, args[1], a) : nullptr;
      if (!x) return false;
      result = Value::boolean(!truth(*x));
      return true;
    }
    case Builtin::Eq:
    case Builtin::Ne: {
      if (args.size() != 3) return false;
      const Value* x = quickOperand(dot, args[1], a);
      const Value* y = x ? quickOperand(dot, args[2], b) : nullptr;
      if (!y || x->type() != y->type()) return false;
      bool eq;
      switch (x->type()) {
        case Type::Text: eq = x->str() == y->str(); break;
        case Type::Int: eq = x->intValue() == y->intValue(); break;
        case Type::Bool: eq = x->boolValue() == y->boolValue(); break;
        case Type::Double: eq = x->doubleValue() == y->doubleValue(); break;
        default: return false;
      }
      result = Value::boolean(eq == (fn.builtin == Builtin::Eq));
      return true;
    }
    default:
      return false;
  }
}

bool Exec::evalArg(const Value& dot, Param p, const Node* n, Value& result) {
  node = n;
  switch (n->kind) {
    case NodeKind::Dot:
      result = dot;
      return convert(result, p);
    case NodeKind::Nil:
      if (!nullValue(p, result)) return fail("cannot assign nil to " + paramName(p));
      return true;
    case NodeKind::Field:
    case NodeKind::Variable:
      // A chain found in place gives what evaluating it would, a slot opened; converting
      // that is the same as converting the slot, except for a parameter that takes the
      // argument itself and for no value (their messages name the slot).
      if (p != Param::Itself)
        if (const Value* reached = reachNode(dot, n); reached && !reached->isAbsent() && !reached->is(Type::Nothing)) {
          result = *reached;
          node = n;
          return convert(result, p);
        }
      if (n->kind == NodeKind::Field)
        return evalFieldNode(dot, static_cast<const FieldNode*>(n), false, result) && convert(result, p);
      return evalVariableNode(static_cast<const VariableNode*>(n), false, result) && convert(result, p);
    case NodeKind::Pipe:
      return evalPipeline(dot, static_cast<const PipeNode*>(n), result) && convert(result, p);
    case NodeKind::Chain:
      return evalChainNode(dot, static_cast<const ChainNode*>(n), false, result) && convert(result, p);
    case NodeKind::Identifier: {
      const Node* const self[1] = {n};
      auto* ident = static_cast<const IdentifierNode*>(n);
      return evalFunction(dot, ident, ident, self, nullptr, result) && convert(result, p);
    }
    default:
      break;
  }

  // A constant word: what it gives a parameter of kind p, else the sort p expected.
  if (p == Param::Any || p == Param::Itself) return constantValue(n, result);
  const char* expected = nullptr;
  if (rules::constantFits(p, n, expected)) {
    if (p == Param::Bool) {
      result = Value::boolean(static_cast<const BoolNode*>(n)->value);
      return true;
    }
    if (p == Param::Text) {
      result = Value::textView(static_cast<const StringNode*>(n)->text);
      return true;
    }
    auto* num = static_cast<const NumberNode*>(n);  // the other kinds a constant fits are numbers
    switch (p) {
      case Param::Int: result = Value::integer(num->i); break;
      case Param::Uint: result = Value::byte(static_cast<uint8_t>(num->u)); break;
      case Param::Double: result = Value::floating(num->f); break;
      default: result = Value::complex(num->re, num->im); break;
    }
    return true;
  }
  if (expected) return fail("expected " + std::string(expected) + "; found " + canonicalText(n));
  return fail("can't handle " + canonicalText(n) + " for arg of type " + paramName(p));
}

bool Exec::convert(Value& v, Param p) {
  if (v.isAbsent()) {
    if (!nullValue(p, v)) return fail("invalid value; expected " + paramName(p));
    return true;
  }
  if (p == Param::Itself) return true;
  // A slot is judged by what it holds (nothing for JSON null).
  Value held;
  if (v.is(Type::Slot)) held = v.slotValue();
  Type got;
  if (!rules::receives(p, v.type(), held.type(), got)) {
    const Value& shown = v.is(Type::Slot) && !held.is(Type::Nothing) ? held : v;
    return fail("wrong type for value; expected " + paramName(p) + "; got " + std::string(shown.typeName()));
  }
  if (v.is(Type::Slot)) v = std::move(held);
  return true;
}

bool Exec::constantValue(const Node* n, Value& result) {
  if (n->kind == NodeKind::Bool) {
    result = Value::boolean(static_cast<const BoolNode*>(n)->value);
    return true;
  }
  if (n->kind == NodeKind::String) {
    result = Value::textView(static_cast<const StringNode*>(n)->text);
    return true;
  }
  auto* num = static_cast<const NumberNode*>(n);
  bool overflow;
  switch (rules::constantType(n, overflow)) {
    case Type::Complex: result = Value::complex(num->re, num->im); break;
    case Type::Double: result = Value::floating(num->f); break;
    case Type::Int:
      if (overflow) return fail(std::string(num->text) + " overflows int");
      result = Value::integer(num->i);
      break;
    default: result = Value(); break;
  }
  return true;
}

}  // namespace quilvaron::tmpl::detail

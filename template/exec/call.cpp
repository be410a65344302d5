// Function calls: counting the arguments, evaluating each word for its parameter, converting
// constants and values to the parameter kinds, calling the implementation and turning its
// failure into "error calling NAME: TEXT". Also the values of constants, shared with commands.
#include <exception>

#include "template/exec/state.h"
#include "template/rules/calls.h"
#include "template/rules/literal.h"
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
                        std::span<const Node* const> args, const Value* piped, Value& result) {
  node = ident;
  const Function* fn = ident->func;
  if (!fn || !fn->impl) return fail(quoted(ident->name) + " is not a defined function");
  size_t words = args.size() - 1;
  if (!rules::arityFits(*fn, words, piped != nullptr)) return fail(rules::arityFault(*fn, words, piped != nullptr));

  size_t base = args_.size();
  for (size_t i = 0; i < words; ++i) {
    Value v;
    if (!evalArg(dot, rules::paramOfWord(*fn, i), args[i + 1], v)) return false;
    args_.push_back(std::move(v));
  }
  if (piped) {
    Value v = *piped;
    if (!convert(v, rules::paramOfPiped(*fn, words))) return false;
    args_.push_back(std::move(v));
  }

  std::string err;
  bool ok;
  try {
    ok = fn->impl(std::span<const Value>(args_.data() + base, args_.size() - base), result, err);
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
  return true;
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

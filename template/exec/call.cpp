// Function calls: counting the arguments, evaluating each word for its parameter, converting
// constants and values to the parameter kinds, calling the implementation and turning its
// failure into "error calling NAME: TEXT". Also the values of constants, shared with commands.
#include <exception>

#include "template/exec/state.h"
#include "template/text/printf.h"

namespace quilvaron::tmpl::detail {
namespace {

// Whether a parameter can be null, and its null value: nothing for an any-value parameter,
// absent for value itself, a never-filled container for maps and lists.
bool nullValue(Param p, Value& v) {
  switch (p) {
    case Param::Any: v = Value::nothing(); return true;
    case Param::Itself: v = Value(); return true;
    case Param::TextMap: v = Value::textMap(nullptr); return true;
    case Param::JsonMap: v = Value::nilMap(); return true;
    case Param::JsonList: v = Value::nilList(); return true;
    default: return false;
  }
}

std::string paramName(Param p) { return std::string(paramTypeName(p)); }

// "0x1F" is a hexadecimal integer; "0x1p4" and "0x" are not.
bool hexInteger(std::string_view s) {
  return s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X') && s.find_first_of("pP") == s.npos;
}

}  // namespace

bool Exec::evalFunction(const Value& dot, const IdentifierNode* ident, const Node* blame,
                        std::span<Node* const> args, const Value* piped, Value& result) {
  node = ident;
  const Function* fn = ident->func;
  if (!fn || !fn->impl) return fail(quoted(ident->name) + " is not a defined function");
  const std::vector<Param>& params = fn->params;
  bool variadic = fn->variadic && !params.empty();
  size_t words = args.size() - 1;
  size_t n = words + (piped ? 1 : 0);
  size_t fixed = variadic ? params.size() - 1 : params.size();
  if (variadic ? n < fixed : n != fixed) {
    std::string msg = "wrong number of args for " + std::string(fn->name) + ": want ";
    if (variadic) msg += "at least ";
    msg += std::to_string(fixed) + " got " + std::to_string(variadic ? words : n);
    return fail(msg);
  }

  size_t base = args_.size();
  for (size_t i = 0; i < words; ++i) {
    Value v;
    if (!evalArg(dot, i < fixed ? params[i] : params.back(), args[i + 1], v)) return false;
    args_.push_back(std::move(v));
  }
  if (piped) {
    // The piped value fills the last fixed parameter when the words stopped short of the
    // variadic part, else the last parameter (or the variadic element).
    Param p = variadic && n == fixed ? params[fixed - 1] : params.back();
    Value v = *piped;
    if (!convert(v, p)) return false;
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
      return evalFieldNode(dot, static_cast<const FieldNode*>(n), false, result) && convert(result, p);
    case NodeKind::Variable:
      return evalVariableNode(static_cast<const VariableNode*>(n), false, result) && convert(result, p);
    case NodeKind::Pipe:
      return evalPipeline(dot, static_cast<const PipeNode*>(n), result) && convert(result, p);
    case NodeKind::Chain:
      return evalChainNode(dot, static_cast<const ChainNode*>(n), false, result) && convert(result, p);
    case NodeKind::Identifier: {
      Node* const self[1] = {const_cast<Node*>(n)};
      auto* ident = static_cast<const IdentifierNode*>(n);
      return evalFunction(dot, ident, ident, self, nullptr, result) && convert(result, p);
    }
    default:
      break;
  }

  // A constant word: what it gives a parameter of kind p, else the sort p expected.
  auto* boolean = n->kind == NodeKind::Bool ? static_cast<const BoolNode*>(n) : nullptr;
  auto* str = n->kind == NodeKind::String ? static_cast<const StringNode*>(n) : nullptr;
  auto* num = n->kind == NodeKind::Number ? static_cast<const NumberNode*>(n) : nullptr;
  auto give = [&result](Value v) {
    result = std::move(v);
    return true;
  };
  const char* expected = nullptr;
  switch (p) {
    case Param::Bool:
      if (boolean) return give(Value::boolean(boolean->value));
      expected = "bool";
      break;
    case Param::Text:
      if (str) return give(Value::textView(str->text));
      expected = "string";
      break;
    case Param::Int:
      if (num && num->isInt) return give(Value::integer(num->i));
      expected = "integer";
      break;
    case Param::Uint:
      if (num && num->isUint) return give(Value::byte(static_cast<uint8_t>(num->u)));
      expected = "unsigned integer";
      break;
    case Param::Double:
      if (num && num->isFloat) return give(Value::floating(num->f));
      expected = "float";
      break;
    case Param::Complex:
      if (num && num->isComplex) return give(Value::complex(num->re, num->im));
      expected = "complex";
      break;
    case Param::Any:
    case Param::Itself:
      return constantValue(n, result);
    default:
      break;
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
  if (p == Param::Any) {
    if (v.is(Type::Slot)) v = v.slotValue();
    return true;
  }
  Type want = acceptedType(p);
  if (v.is(Type::Slot)) {
    const Cell* content = v.slotContent();
    if (content && !content->isNothing()) {
      Value held = Value::of(*content, v.owner());
      v = std::move(held);
    }
  }
  if (v.is(want)) return true;
  return fail("wrong type for value; expected " + paramName(p) + "; got " + std::string(v.typeName()));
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
  std::string_view text = num->text;
  if (num->isComplex) {
    result = Value::complex(num->re, num->im);
  } else if (num->isFloat && !hexInteger(text) && text.find_first_of(".eEpP") != text.npos) {
    result = Value::floating(num->f);
  } else if (num->isInt) {
    result = Value::integer(num->i);
  } else if (num->isUint) {
    return fail(std::string(text) + " overflows int");
  } else {
    result = Value();
  }
  return true;
}

}  // namespace quilvaron::tmpl::detail

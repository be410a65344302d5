// The nineteen built-in template functions.
//
// Each implementation receives its arguments already counted and converted by the call
// machinery: "value itself" parameters arrive unconverted (absent values and slots
// included) and are opened here once before they are inspected; "any value" parameters
// arrive as the value, a slot's content, or Nothing. Failures are returned as their exact
// failure text; the caller wraps it into "error calling NAME: TEXT". Checks run in a fixed
// order so that the first failing one is the one reported.
#include <cstdint>
#include <string>

#include "template/rules/operands.h"
#include "template/text/printf.h"
#include "template/value/func.h"
#include "unicode/unicode.h"

namespace quilvaron::tmpl {
namespace {

using Args = std::span<const Value>;

// Stores the failure text and returns false, so callers can write `return fail(...)` in one step,
// or put it on the right of `||` as operand does.
bool fail(std::string& error, std::string text) {
  error = std::move(text);
  return false;
}

// Joins the prefix with the value's type name, giving messages such as "len of type " followed by
// that name.
std::string withType(std::string_view prefix, const Value& v) {
  std::string s(prefix);
  s.append(v.typeName());
  return s;
}

// ---- and, or, not -------------------------------------------------------------------------

bool builtinAnd(Args args, Value& result, std::string&) {
  // Every argument was already evaluated; and only picks one. It returns the first argument whose
  // opened value is false, as given (unopened), or else the last argument, which is never tested.
  // For three arguments where only the second is false, the second is returned.
  for (size_t i = 0; i + 1 < args.size(); ++i)
    if (!truth(args[i].open())) {
      result = args[i];
      return true;
    }
  result = args.back();
  return true;
}

bool builtinOr(Args args, Value& result, std::string&) {
  // This mirrors and: it returns the first argument whose opened value is true, or else the last
  // one untested. For three arguments where only the second is true, the second is returned.
  for (size_t i = 0; i + 1 < args.size(); ++i)
    if (truth(args[i].open())) {
      result = args[i];
      return true;
    }
  result = args.back();
  return true;
}

bool builtinNot(Args args, Value& result, std::string&) {
  // Unlike and/or, which return one of their arguments, not always yields a boolean.
  result = Value::boolean(!truth(args[0].open()));
  return true;
}

// ---- len ------------------------------------------------------------------------------------

bool builtinLen(Args args, Value& result, std::string& error) {
  const Value& x = args[0];
  // An absent or Nothing argument is refused before the type test, so it reports "untyped nil" and
  // not a type name.
  if (x.is(Type::Nothing) || x.isAbsent()) return fail(error, "len of untyped nil");
  if (!rules::hasLength(x.type())) return fail(error, withType("len of type ", x));
  // Text length is counted in bytes (str().size()), so a character encoded in two bytes counts as
  // 2; other types report size().
  result = Value::integer(static_cast<int64_t>(x.is(Type::Text) ? x.str().size() : x.size()));
  return true;
}

// ---- index, slice ---------------------------------------------------------------------------

// One index into a list or text: an integer in [0, limit), or [0, limit] when the limit
// itself is allowed (slice bounds).
bool integerIndex(const Value& raw, size_t limit, bool limitAllowed, size_t& out, std::string& error) {
  // The raw index is opened here, so a slot holding an integer is accepted.
  Value i = raw.open();
  if (i.isAbsent()) return fail(error, "cannot index slice/array with nil");
  if (!rules::integerKind(i.type())) return fail(error, withType("cannot index slice/array with type ", i));
  int64_t n = i.is(Type::Int) ? i.intValue() : i.byteValue();
  const uint64_t u = static_cast<uint64_t>(n);
  // A negative n is refused before the unsigned comparison. With limit 3, index 3 fails for index
  // (limit not allowed) but passes as a slice bound, and -1 reports "index out of range: -1".
  if (n < 0 || u > limit || (u == limit && !limitAllowed))
    return fail(error, "index out of range: " + std::to_string(n));
  out = static_cast<size_t>(n);
  return true;
}

// The empty slot that a JSON map yields for a missing key; it opens to absent.
const Cell kNothingContent = Cell::nothing();

bool builtinIndex(Args args, Value& result, std::string& error) {
  // Each argument after the first indexes the result of the one before it, so index .M "a" 2 reads
  // M["a"] and then element 2 of that.
  Value x = args[0].open();
  if (x.isAbsent()) return fail(error, "index of untyped nil");
  for (size_t k = 1; k < args.size(); ++k) {
    Value i = args[k].open();
    // A map lookup can yield a slot, so x is opened again before each step; an empty slot then
    // fails as "index of nil pointer".
    if (x.is(Type::Slot)) {
      x = x.open();
      if (x.isAbsent()) return fail(error, "index of nil pointer");
    }
    // rules::indexKey picks the key kind from the container: Int for lists and text, Text for
    // maps; any other type falls to the default failure.
    switch (rules::indexKey(x.type())) {
      case Type::Int: {
        const bool text = x.is(Type::Text);
        size_t pos;
        if (!integerIndex(i, text ? x.str().size() : x.listLen(), false, pos, error)) return false;
        // Indexing text gives a single byte, not a character.
        x = text ? Value::byte(static_cast<uint8_t>(x.str()[pos])) : x.listElem(pos);
        break;
      }
      case Type::Text: {
        const std::string_view keyType = typeName(Type::Text);
        // Map keys must be text: an absent key and a key of another type get distinct messages,
        // both naming the text type.
        if (i.isAbsent()) return fail(error, "value is nil; should be of type " + std::string(keyType));
        if (!i.is(Type::Text)) {
          std::string s = withType("value has type ", i);
          s.append("; should be ").append(keyType);
          return fail(error, std::move(s));
        }
        if (x.is(Type::TextMap)) {
          const TextMapObject* m = x.textMapObj();
          const std::string* e = m ? m->find(i.str()) : nullptr;
          // A key missing from a TextMap yields empty text instead of a failure.
          x = e ? Value::textShared(*e, m) : Value::textView("");
        } else {
          Value found = x.mapSlot(i.str());
          // For other maps a missing key becomes a slot over kNothingContent, which opens to
          // absent; a further index step then fails with "index of nil pointer".
          x = found.isAbsent() ? Value::slot(&kNothingContent, nullptr) : std::move(found);
        }
        break;
      }
      default: return fail(error, withType("can't index item of type ", x));
    }
  }
  result = std::move(x);
  return true;
}

bool builtinSlice(Args args, Value& result, std::string& error) {
  Value x = args[0].open();
  const size_t nidx = args.size() - 1;
  // rules::sliceFault decides which fault applies; this switch only turns it into its text. With
  // no index arguments nidx is 0 and the whole value is returned.
  switch (rules::sliceFault(x.type(), nidx)) {
    case rules::SliceFault::Nil: return fail(error, "slice of untyped nil");
    case rules::SliceFault::TooMany: return fail(error, "too many slice indexes: " + std::to_string(nidx));
    case rules::SliceFault::Kind: return fail(error, withType("can't slice item of type ", x));
    case rules::SliceFault::ThreeOnText: return fail(error, "cannot 3-index slice a string");
    case rules::SliceFault::None: break;
  }
  // Bounds may reach the list's capacity, not just its length. Defaults are low 0, high the
  // length, max 0; max is read only when three indexes are given.
  const size_t bound = x.is(Type::Text) ? x.str().size() : x.listCap();
  size_t idx[3] = {0, x.is(Type::Text) ? x.str().size() : x.listLen(), 0};
  for (size_t k = 0; k < nidx; ++k)
    if (!integerIndex(args[k + 1], bound, true, idx[k], error)) return false;
  const size_t low = idx[0], high = idx[1], max = idx[2];
  auto outOfOrder = [&](size_t a, size_t b) {
    return fail(error, "invalid slice index: " + std::to_string(a) + " > " + std::to_string(b));
  };
  // low is checked against high first, then high against max only for three indexes: slice .L 2 1
  // fails with "invalid slice index: 2 > 1".
  if (low > high) return outOfOrder(low, high);
  if (nidx == 3 && high > max) return outOfOrder(high, max);

  if (x.is(Type::Text)) {
    result = Value::textShared(x.str().substr(low, high - low), x.owner());
    return true;
  }
  // The window's capacity is max for three indexes, otherwise the full bound. For a list of length
  // 2 and capacity 4, slice .L 1 3 is accepted because 3 does not exceed 4.
  result = x.listWindow(low, high, nidx == 3 ? max : bound);
  return true;
}

// ---- comparisons ----------------------------------------------------------------------------

enum class Kind : uint8_t { None, Bool, Int, Uint, Double, Complex, Text };

// Byte maps to Uint; every type without a comparison kind maps to None.
Kind kindOf(const Value& v) {
  switch (v.type()) {
    case Type::Bool: return Kind::Bool;
    case Type::Int: return Kind::Int;
    case Type::Byte: return Kind::Uint;
    case Type::Double: return Kind::Double;
    case Type::Complex: return Kind::Complex;
    case Type::Text: return Kind::Text;
    default: return Kind::None;
  }
}

// Opens a comparison operand and sorts it; fails when it has no comparison kind.
bool operand(const Value& raw, Value& v, Kind& k, std::string& error) {
  v = raw.open();
  k = kindOf(v);
  // k is set even when the type is refused; rules::comparable decides, and the failure text is the
  // fixed Invalid fault.
  return rules::comparable(v.type()) || fail(error, rules::compareFaultText(rules::CompareFault::Invalid));
}

// Equality of two opened operands with known kinds.
bool equalValues(const Value& a, Kind ka, const Value& b, Kind kb, bool& eq, std::string& error) {
  // rules::compareFault decides which type pairs may be compared at all; only pairs it passes with
  // different kinds reach the integer/byte case below.
  if (rules::CompareFault f = rules::compareFault(false, a.type(), b.type()); f != rules::CompareFault::None)
    return fail(error, rules::compareFaultText(f));
  if (ka != kb) {  // an integer and a byte
    // A negative integer never equals a byte; integer 200 equals byte 200.
    eq = ka == Kind::Int ? a.intValue() >= 0 && a.intValue() == b.byteValue()
                         : b.intValue() >= 0 && b.intValue() == a.byteValue();
    return true;
  }
  switch (ka) {
    case Kind::Bool: eq = a.boolValue() == b.boolValue(); break;
    case Kind::Int: eq = a.intValue() == b.intValue(); break;
    case Kind::Uint: eq = a.byteValue() == b.byteValue(); break;
    case Kind::Double: eq = a.doubleValue() == b.doubleValue(); break;
    case Kind::Complex: eq = a.re() == b.re() && a.im() == b.im(); break;
    case Kind::Text: eq = a.str() == b.str(); break;
    case Kind::None: eq = false; break;
  }
  return true;
}

// The first argument is compared with each following one and the result is true at the first
// match, so later arguments are never examined: eq 1 1 X is true even when X is not comparable.
// The missing-argument check comes after the first operand is checked, so a lone incomparable
// operand reports its comparison fault.
bool builtinEq(Args args, Value& result, std::string& error) {
  Value a, b;
  Kind ka, kb;
  if (!operand(args[0], a, ka, error)) return false;
  if (args.size() < 2) return fail(error, "missing argument for comparison");
  for (size_t k = 1; k < args.size(); ++k) {
    bool eq = false;
    if (!operand(args[k], b, kb, error) || !equalValues(a, ka, b, kb, eq, error)) return false;
    if (eq) {
      result = Value::boolean(true);
      return true;
    }
  }
  result = Value::boolean(false);
  return true;
}

// a < b for two arguments, with the failures of lt.
bool lessThan(const Value& rawA, const Value& rawB, bool& lt, std::string& error) {
  Value a, b;
  Kind ka, kb;
  if (!operand(rawA, a, ka, error) || !operand(rawB, b, kb, error)) return false;
  if (rules::CompareFault f = rules::compareFault(true, a.type(), b.type()); f != rules::CompareFault::None)
    return fail(error, rules::compareFaultText(f));
  if (ka != kb) {  // an integer and a byte
    // A negative integer is below every byte; a byte is below an integer only when that integer is
    // non-negative and larger.
    lt = ka == Kind::Int ? a.intValue() < 0 || a.intValue() < b.byteValue()
                         : b.intValue() >= 0 && a.byteValue() < b.intValue();
    return true;
  }
  switch (ka) {
    case Kind::Int: lt = a.intValue() < b.intValue(); break;
    case Kind::Uint: lt = a.byteValue() < b.byteValue(); break;
    case Kind::Double: lt = a.doubleValue() < b.doubleValue(); break;
    case Kind::Text: lt = a.str() < b.str(); break;
    default: break;  // booleans and complex numbers were refused above
  }
  return true;
}

// a <= b: lt, then eq when lt is false.
bool lessOrEqual(Args args, bool& le, std::string& error) {
  // le 2 2: lessThan gives false, then eq gives true, so the result is true. eq receives every
  // argument, not just the first two.
  if (!lessThan(args[0], args[1], le, error)) return false;
  if (le) return true;
  Value r;
  if (!builtinEq(args, r, error)) return false;
  le = r.boolValue();
  return true;
}

bool builtinNe(Args args, Value& result, std::string& error) {
  // ne is the negation of eq, including eq's several-argument form: ne 1 2 1 is false because 1
  // matches the third argument.
  if (!builtinEq(args, result, error)) return false;
  result = Value::boolean(!result.boolValue());
  return true;
}

// With Negate true this is ge: ge 3 2 computes lt as false, and false != true gives true.
template <bool Negate>
bool builtinLt(Args args, Value& result, std::string& error) {
  bool lt;
  if (!lessThan(args[0], args[1], lt, error)) return false;
  result = Value::boolean(lt != Negate);
  return true;
}

// With Negate true this is gt, the negation of le: gt 3 2 has le false, so the result is true.
template <bool Negate>
bool builtinLe(Args args, Value& result, std::string& error) {
  bool le;
  if (!lessOrEqual(args, le, error)) return false;
  result = Value::boolean(le != Negate);
  return true;
}

// ---- printing -------------------------------------------------------------------------------

bool builtinPrint(Args args, Value& result, std::string&) {
  std::string s;
  formatPrint(s, args);
  result = Value::text(std::move(s));
  return true;
}

bool builtinPrintln(Args args, Value& result, std::string&) {
  std::string s;
  formatPrintln(s, args);
  result = Value::text(std::move(s));
  return true;
}

bool builtinPrintf(Args args, Value& result, std::string&) {
  std::string s;
  // The first argument is the format text (its parameter is Text in the table); the rest are
  // formatted by it.
  formatPrintf(s, args[0].str(), args.subspan(1));
  result = Value::text(std::move(s));
  return true;
}

// ---- escapers -------------------------------------------------------------------------------

// The text an escaper works on: a lone text argument as it is, otherwise the print rule
// over the arguments with every nil shown as "<no value>".
std::string_view escaperInput(Args args, std::string& joined) {
  // A single text argument is used as it is, with no formatting; otherwise the arguments are
  // printed into joined.
  if (args.size() == 1 && args[0].is(Type::Text)) return args[0].str();
  bool hasNil = false;
  for (const Value& a : args) hasNil |= a.is(Type::Nothing) || a.isAbsent();
  if (!hasNil) {
    formatPrint(joined, args);
    return joined;
  }
  // The arguments are copied only when one of them is nil, so the common case formats them in
  // place.
  std::vector<Value> shown(args.begin(), args.end());
  for (Value& a : shown)
    if (a.is(Type::Nothing) || a.isAbsent()) a = Value::textView("<no value>");
  formatPrint(joined, shown);
  return joined;
}

constexpr char kHexUpper[] = "0123456789ABCDEF";

void appendHexByte(std::string& out, unsigned char c) {
  // High nibble first, so byte 0x1F gives "1F".
  out += kHexUpper[c >> 4];
  out += kHexUpper[c & 15];
}

void escapeHtml(std::string& out, std::string_view s) {
  // Each byte is handled alone; bytes of multi-byte UTF-8 are never matched and pass through
  // unchanged.
  for (char ch : s) {
    switch (ch) {
      case '\0': out.append("\xEF\xBF\xBD"); break;
      case '"': out.append("&#34;"); break;
      case '\'': out.append("&#39;"); break;
      case '&': out.append("&amp;"); break;
      case '<': out.append("&lt;"); break;
      case '>': out.append("&gt;"); break;
      default: out += ch;
    }
  }
}

void escapeJs(std::string& out, std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      switch (c) {
        case '\\': out.append("\\\\"); break;
        case '\'': out.append("\\'"); break;
        case '"': out.append("\\\""); break;
        case '<': out.append("\\x3C"); break;
        case '>': out.append("\\x3E"); break;
        default:
          if (c < 0x20) {
            out.append("\\u00");
            appendHexByte(out, c);
          } else {
            out += static_cast<char>(c);
          }
      }
      ++i;
      continue;
    }
    const uni::Decoded d = uni::decodeUtf8(s.data() + i, s.size() - i);
    // Non-ASCII input is decoded; invalid sequences and printable code points are copied
    // unchanged, d.len bytes at a time.
    if (!d.valid() || uni::isPrint(d.cp)) {
      out.append(s.substr(i, d.len));
    } else {
      // "\u" and the code point in upper-case hex, at least four digits.
      char buf[8];
      int n = 0;
      for (char32_t v = d.cp; v != 0 || n < 4; v >>= 4) buf[n++] = kHexUpper[v & 15];
      out.append("\\u");
      while (n > 0) out += buf[--n];
    }
    i += d.len;
  }
}

void escapeUrlQuery(std::string& out, std::string_view s) {
  for (char ch : s) {
    const unsigned char c = static_cast<unsigned char>(ch);
    // Letters, digits and - _ . ~ are kept and a space becomes '+'; every other byte, including
    // each byte of a multi-byte character, becomes %XX, so "/" gives "%2F".
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '_' || c == '.' || c == '~') {
      out += ch;
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      appendHexByte(out, c);
    }
  }
}

// One instantiation per escape function; the input rule is shared through escaperInput.
template <void (*Escape)(std::string&, std::string_view)>
bool builtinEscaper(Args args, Value& result, std::string&) {
  std::string joined, out;
  const std::string_view in = escaperInput(args, joined);
  out.reserve(in.size());
  Escape(out, in);
  result = Value::text(std::move(out));
  return true;
}

// ---- call -----------------------------------------------------------------------------------

bool builtinCall(Args args, Value&, std::string& error) {
  // No value here can be called: an absent argument fails with "call of nil", and any other fails
  // with its type name.
  const Value f = args[0].open();
  if (f.isAbsent()) return fail(error, "call of nil");
  return fail(error, withType("non-function of type ", f));
}

}  // namespace

// Built once on first use and kept for the program's lifetime. ge maps to the negated lt and gt to
// the negated le. The entries tagged with a Builtin (len, not, printf, eq, ne) are the ones
// Exec::quickBuiltin and the printf output path in the call machinery single out.
const std::vector<Function>& builtinFunctions() {
  using P = Param;
  static const std::vector<Function> table = {
      {"and", {P::Itself, P::Itself}, true, builtinAnd},
      {"call", {P::Itself, P::Itself}, true, builtinCall},
      {"html", {P::Any}, true, builtinEscaper<escapeHtml>},
      {"index", {P::Itself, P::Itself}, true, builtinIndex},
      {"slice", {P::Itself, P::Itself}, true, builtinSlice},
      {"js", {P::Any}, true, builtinEscaper<escapeJs>},
      {"len", {P::Any}, false, builtinLen, Builtin::Len},
      {"not", {P::Itself}, false, builtinNot, Builtin::Not},
      {"or", {P::Itself, P::Itself}, true, builtinOr},
      {"print", {P::Any}, true, builtinPrint},
      {"printf", {P::Text, P::Any}, true, builtinPrintf, Builtin::Printf},
      {"println", {P::Any}, true, builtinPrintln},
      {"urlquery", {P::Any}, true, builtinEscaper<escapeUrlQuery>},
      {"eq", {P::Itself, P::Itself}, true, builtinEq, Builtin::Eq},
      {"ge", {P::Itself, P::Itself}, false, builtinLt<true>},
      {"gt", {P::Itself, P::Itself}, false, builtinLe<true>},
      {"le", {P::Itself, P::Itself}, false, builtinLe<false>},
      {"lt", {P::Itself, P::Itself}, false, builtinLt<false>},
      {"ne", {P::Itself, P::Itself}, false, builtinNe, Builtin::Ne},
  };
  return table;
}

}  // namespace quilvaron::tmpl
